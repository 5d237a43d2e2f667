// The GTK 3 file chooser behind the requester interface.
#include "platform/Log.h"
#include "platform/dialogs/Requester.h"

#include <gtk/gtk.h>

#include <cstdlib>

namespace {

// GTK matches patterns with case; the program's filters are meant without it: "*.dpx" becomes
// "*.[dD][pP][xX]".
std::string CaseFreePattern(const std::string& pattern) {
    std::string out;
    for (char c : pattern) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            // ASCII upper and lower case differ only in bit 0x20, so setting and clearing it gives
            // both forms whichever one came in: 'd' (0x64) and 'D' (0x44) both yield "[dD]".
            char lower = char(c | 0x20), upper = char(c & ~0x20);
            out += '[';
            out += lower;
            out += upper;
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

// Handles the events already queued and returns without waiting for new ones. Ask calls it after
// destroying the dialog, because no main loop runs here between two requests to finish taking the
// window down.
void DrainGtkEvents() {
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

class GtkRequester : public Requester {
public:
    RequesterAnswer Ask(const RequesterRequest& request) override {
        RequesterAnswer answer;
        GtkFileChooserAction action = request.kind == RequesterKind::Save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : request.kind == RequesterKind::Folder
                                          ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
        const char* accept = request.kind == RequesterKind::Save ? "_Save" : "_Open";
        // The last nullptr ends the variable list of button label and response pairs; the second
        // argument means the dialog has no parent window.
        GtkWidget* dialog =
            gtk_file_chooser_dialog_new(request.title.c_str(), nullptr, action, "_Cancel",
                                        GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
        if (request.kind == RequesterKind::Save)
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (request.kind == RequesterKind::Open && request.multiple)
            gtk_file_chooser_set_select_multiple(chooser, TRUE);
        // Kept in the order of request.filters, so that the chooser's current filter can be turned
        // back into an index by comparing pointers. The chooser owns the filters, so these
        // pointers serve only while the dialog lives.
        std::vector<GtkFileFilter*> filters;
        for (const RequesterFilter& f : request.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.description.c_str());
            gtk_file_filter_add_pattern(filter, CaseFreePattern(f.pattern).c_str());
            gtk_file_chooser_add_filter(chooser, filter);
            filters.push_back(filter);
        }
        if (!request.folder.empty()) gtk_file_chooser_set_current_folder(chooser, request.folder.c_str());
        // A save name is only suggested text and need not exist. Otherwise the name preselects a
        // file, which takes a full path, so a bare name without '/' is ignored.
        if (!request.name.empty()) {
            if (request.kind == RequesterKind::Save)
                gtk_file_chooser_set_current_name(chooser, request.name.c_str());
            else if (request.name.find('/') != std::string::npos)
                gtk_file_chooser_set_filename(chooser, request.name.c_str());
        }
        // Blocks in a nested main loop until the user responds. Cancel, Escape or closing the
        // window gives another response and leaves the default answer, with chosen false.
        if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
            GSList* names = gtk_file_chooser_get_filenames(chooser);
            for (GSList* item = names; item; item = item->next) {
                // The list and its strings belong to the caller, so each name is copied before it
                // is freed.
                answer.paths.emplace_back(static_cast<char*>(item->data));
                g_free(item->data);
            }
            g_slist_free(names);
            if (!answer.paths.empty()) {
                answer.chosen = true;
                answer.path = answer.paths[0];
            }
            // Must follow the copy into answer.path: a single file is reported there alone, and
            // paths stays empty unless there are two or more.
            if (answer.paths.size() < 2) answer.paths.clear();
            // Read before the dialog is destroyed. A match at i = 1 gives filterIndex 2; with no
            // match the default 1 stands.
            GtkFileFilter* chosen = gtk_file_chooser_get_filter(chooser);
            for (size_t i = 0; i < filters.size(); ++i)
                if (filters[i] == chosen) answer.filterIndex = int(i) + 1;
        }
        gtk_widget_destroy(dialog);
        DrainGtkEvents();
        return answer;
    }
};

} // namespace

Requester* GetGtkRequester() {
    static int state = 0; // 0 not tried, 1 ready, -1 unavailable
    if (state == 0) {
        // Set before trying, so that a missing DISPLAY and a failed start both end as unavailable.
        // The outcome is kept for the life of the process, and the warning is logged once.
        state = -1;
        if (std::getenv("DISPLAY")) {
            // GTK would otherwise switch the whole process to the user's locale.
            gtk_disable_setlocale();
            // Unlike gtk_init, this reports a display that cannot be opened instead of ending the
            // process.
            if (gtk_init_check(nullptr, nullptr)) state = 1;
        }
        if (state < 0) LogPrintf(1, "WARNING: no display for file requesters\n");
    }
    static GtkRequester gtkRequester;
    return state > 0 ? &gtkRequester : nullptr;
}
