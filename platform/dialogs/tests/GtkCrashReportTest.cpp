// The crash report's GTK dialog under a real X server: filled with real keystrokes, its rows in
// order, five attachment rows, and our folder picture on the browse buttons.
#include "platform/dialogs/GtkCrashReport.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/Xdotool.h"

#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) would rename gtest's names.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace KsExceptionHandler;

namespace {

void GtkCrashReportTestPump() {
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

GtkWidget* GtkCrashReportTestPart(GtkWidget* dialog, const char* name) {
    return static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(dialog), name));
}

// The widget's top and bottom in the dialog's coordinates.
std::pair<int, int> GtkCrashReportTestSpan(GtkWidget* widget, GtkWidget* dialog) {
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(widget, dialog, 0, 0, &x, &y);
    return {y, y + gtk_widget_get_allocated_height(widget)};
}

} // namespace

TEST(GtkCrashReport, DialogFilledByKeystrokes) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    std::unique_ptr<CrashReportUI> ui(MakeGtkCrashReportUI());
    ASSERT_TRUE(ui);

    bool checked = false;
    g_GtkCrashReportShown = [&](GtkWidget* dialog) {
        // Settled: mapped and drawn at its size.
        for (int i = 0; i < 200 && !gtk_widget_get_mapped(dialog); ++i)
            GtkCrashReportTestPump();
        GtkCrashReportTestPump();
        GdkWindow* window = gtk_widget_get_window(dialog);
        const unsigned long xid = gdk_x11_window_get_xid(window);
        const int width = gdk_window_get_width(window), height = gdk_window_get_height(window);

        // The subject field has the focus: type into it.
        GtkWidget* subject = GtkCrashReportTestPart(dialog, "Subject");
        EXPECT_TRUE(Xdotool({"windowfocus", "--sync", std::to_string(xid)}));
        // A try that lost or doubled a key is typed again into an emptied field.
        bool typed = false;
        for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
            gtk_entry_set_text(GTK_ENTRY(subject), "");
            typed = Xdotool({"type", "--delay", "20", "viewer broke"}) && WaitFor([&] {
                        GtkCrashReportTestPump();
                        return std::string(gtk_entry_get_text(GTK_ENTRY(subject))) == "viewer broke";
                    });
        }
        EXPECT_TRUE(typed);

        // The rows from top to bottom, and five attachment rows.
        int last = -1;
        for (int row = 1; row <= 10; ++row) {
            auto span = GtkCrashReportTestSpan(
                GtkCrashReportTestPart(dialog, ("row" + std::to_string(row)).c_str()), dialog);
            EXPECT_GE(span.first, last) << "row " << row;
            last = span.second;
        }
        last = -1;
        for (int i = 1; i <= 5; ++i) {
            auto span = GtkCrashReportTestSpan(
                GtkCrashReportTestPart(dialog, ("Attach" + std::to_string(i)).c_str()), dialog);
            EXPECT_GT(span.first, last) << "attachment row " << i;
            last = span.second;
        }
        EXPECT_FALSE(gtk_window_get_deletable(GTK_WINDOW(dialog)));
        EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(dialog)));
        EXPECT_FALSE(gtk_widget_get_sensitive(GtkCrashReportTestPart(dialog, "Wiki"))) << "no wiki address";

        // The picture, saved for the record; our folder's yellow in the first browse button.
        std::vector<uint8_t> rgb;
        GrabSettled(
            [&] {
                GtkCrashReportTestPump();
                return ShownRgb(xid, width, height);
            },
            width, height, rgb, std::chrono::seconds(5));
        ASSERT_EQ(rgb.size(), size_t(width) * height * 3);
        WritePng((std::filesystem::current_path() / "crash_report_dialog.png").string(), rgb, width, height);
        GtkWidget* image = gtk_button_get_image(GTK_BUTTON(GtkCrashReportTestPart(dialog, "Browse1")));
        int x = 0, y = 0;
        // The folder's front, (12, 15) of the picture, which is drawn centred in the image.
        gtk_widget_translate_coordinates(image, dialog, gtk_widget_get_allocated_width(image) / 2,
                                         gtk_widget_get_allocated_height(image) / 2 + 3, &x, &y);
        ASSERT_TRUE(x >= 0 && y >= 0 && x < width && y < height);
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        EXPECT_NEAR(p[0], 255, 8);
        EXPECT_NEAR(p[1], 255, 8);
        EXPECT_NEAR(p[2], 0, 8);
        checked = true;
        gtk_button_clicked(GTK_BUTTON(GtkCrashReportTestPart(dialog, "Send")));
    };

    CrashReportDialogContent content;
    content.title = "Error in libview.so at 0x1234";
    CrashReportFields fields;
    fields.sender = "Tester <tester@pallex.test>";
    EXPECT_EQ(ui->ShowDialog(content, fields), CrashReportButton::SendReport);
    g_GtkCrashReportShown = nullptr;
    EXPECT_TRUE(checked);
    EXPECT_EQ(fields.subject, "viewer broke");
    EXPECT_EQ(fields.sender, "Tester <tester@pallex.test>");
    EXPECT_TRUE(fields.attachApplicationInfo);
    EXPECT_TRUE(fields.attachMiniDump);
}
