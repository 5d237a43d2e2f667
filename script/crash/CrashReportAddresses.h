#pragma once
// The maker's addresses that a crash report uses: where reports are mailed, the address the
// failure message offers for mailing the archive by hand, and the help wiki's host.
namespace KsExceptionHandler {

inline constexpr const char kCrashReportMailbox[] = "crash-reports@pallex.example";
inline constexpr const char kCrashReportHandAddress[] = "support@pallex.example";
inline constexpr const char kCrashReportWikiHost[] = "wiki.pallex.example";

} // namespace KsExceptionHandler
