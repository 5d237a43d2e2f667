// The crash report's GTK 3 dialog and boxes. The folder buttons browse through the requester
// (GetRequester), the wiki button and the reveal start the system's opener.
#include "platform/dialogs/GtkCrashReport.h"

#include "platform/dialogs/Requester.h"

#include <gtk/gtk.h>

#include <string>

using namespace KsExceptionHandler;

// Puts up the crash report's question box, main dialog and message boxes with GTK 3, behind the
// CrashReportUI interface. A static initialiser registers the factory, which leads to
// MakeGtkCrashReportUI and a new GtkCrashReportUI. The first ShowDialog call builds the widgets;
// later calls refill and show the same dialog again. Each call copies the caller's fields into the
// widgets, waits in a nested GTK loop, hides the dialog and copies the widgets back. The two kinds
// of box are made, run and destroyed within one call.
std::function<void(GtkWidget* dialog)> g_GtkCrashReportShown;

// Our own open folder: a dark-yellow back with a tab, a white sheet, a yellow front.
const char* const kGtkCrashReportFolderPicture[24] = {
    "333333333333333333333333", "333333333333333333333333", "333333333333333333333333",
    "333000000333333333333333", "330111111033333333333333", "301111111100000000003333",
    "301111111111111111103333", "301114444444444444103333", "301114666666666666103333",
    "301114666666666666103333", "301140000000000000000003", "301405555555555555555503",
    "301405555555555555555033", "301055555555555555555033", "301055555555555555550333",
    "310555555555555555550333", "310555555555555555503333", "305555555555555555503333",
    "305555555555555555033333", "300000000000000000033333", "322222222222222222233333",
    "333333333333333333333333", "333333333333333333333333", "333333333333333333333333",
};

namespace {

// The picture's digits index these rows, so a digit above 6 would read past the end. The colour of
// row 3 is never seen, because those pixels get alpha 0.
const guint8 kGtkCrashReportPalette[7][3] = {{0, 0, 0},       {123, 123, 0}, {123, 123, 123}, {0, 0, 0},
                                             {222, 222, 222}, {255, 255, 0}, {255, 255, 255}};

// Returns a reference that the caller must drop with g_object_unref.
GdkPixbuf* GtkCrashReportFolderPixbuf() {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 24, 24);
    // GdkPixbuf may pad its rows, so the distance between two rows can be more than 24 * 4 = 96
    // bytes and has to be asked for.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            // The picture holds characters, not numbers: '5' - '0' gives index 5.
            const int index = kGtkCrashReportFolderPicture[y][x] - '0';
            // Four bytes per pixel: red, green, blue, alpha. With a stride of 96, the pixel at x =
            // 3, y = 2 starts at byte 2 * 96 + 3 * 4 = 204.
            guint8* p = pixels + y * stride + x * 4;
            p[0] = kGtkCrashReportPalette[index][0];
            p[1] = kGtkCrashReportPalette[index][1];
            p[2] = kGtkCrashReportPalette[index][2];
            p[3] = index == 3 ? 0 : 255; // the background shows through
        }
    return pixbuf;
}

// Positive, so they cannot collide with GTK's own response ids, which are all negative.
enum { kGtkCrashReportSend = 1, kGtkCrashReportCancel = 2 };

// Keeps one dialog for its whole life. The other widget pointers are borrowed: those widgets are
// children of m_Dialog and die with it.
class GtkCrashReportUI : public CrashReportUI {
public:
    // GTK holds top-level windows until they are destroyed explicitly. Destroying the dialog takes
    // its children along; if ShowDialog never ran there is nothing to destroy.
    ~GtkCrashReportUI() override {
        if (m_Dialog) gtk_widget_destroy(m_Dialog);
    }

    // Blocks until the box is answered. Closing it without a button gives another response than
    // Yes and so counts as no.
    bool Ask(const std::string& question, const std::string& title) override {
        // The question goes in as an argument of "%s", so a percent sign in it is shown as it is
        // and not read as a format.
        GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                                GTK_BUTTONS_YES_NO, "%s", question.c_str());
        gtk_window_set_title(GTK_WINDOW(box), title.c_str());
        // The box has no parent window to stay in front of, so the window manager is asked to keep
        // it on top.
        gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
        const int answer = gtk_dialog_run(GTK_DIALOG(box));
        // gtk_dialog_run leaves the box alive after the answer, so it has to be destroyed here.
        gtk_widget_destroy(box);
        return answer == GTK_RESPONSE_YES;
    }

    // The fields go both ways: they fill the widgets first and are overwritten with the user's
    // edits afterwards, on Cancel as well as on Send. The title is used only while building; focus
    // and wiki address are taken anew on each call.
    CrashReportButton ShowDialog(const CrashReportDialogContent& content,
                                 CrashReportFields& fields) override {
        // Must come first, since the widget pointers used below are null until Build has run.
        if (!m_Dialog) Build(content);
        gtk_entry_set_text(GTK_ENTRY(m_Sender), fields.sender.c_str());
        gtk_entry_set_text(GTK_ENTRY(m_Subject), fields.subject.c_str());
        gtk_entry_set_text(GTK_ENTRY(m_Server), fields.server.c_str());
        // A length of -1 makes GTK take the text up to its terminating zero.
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(m_Description)),
                                 fields.description.c_str(), -1);
        for (int i = 0; i < 5; ++i)
            gtk_entry_set_text(GTK_ENTRY(m_Attachments[i]), fields.attachments[i].c_str());
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(m_AppInfo), fields.attachApplicationInfo);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(m_MiniDump), fields.attachMiniDump);
        // Without an address the button stays visible but cannot be clicked.
        gtk_widget_set_sensitive(m_Wiki, !content.wikiAddress.empty());
        // Kept in the object because the click handler runs later, inside the dialog's loop, where
        // content is not at hand.
        m_WikiAddress = content.wikiAddress;
        gtk_widget_show_all(m_Dialog);
        // Any focus value other than Sender and Description lands on the subject entry.
        gtk_widget_grab_focus(content.focus == CrashReportFocus::Sender        ? m_Sender
                              : content.focus == CrashReportFocus::Description ? m_Description
                                                                               : m_Subject);
        // The hook is queued instead of called here, because the loop has not started yet: a
        // response sent now would come before gtk_dialog_run listens for it. The lambda captures
        // nothing so that it converts to a C callback; the dialog travels as its data.
        if (g_GtkCrashReportShown)
            g_idle_add(
                [](gpointer dialog) -> gboolean {
                    // Read when the idle callback runs, not when it is queued, so the hook must
                    // still be set by then.
                    g_GtkCrashReportShown(static_cast<GtkWidget*>(dialog));
                    // Makes this a single call; otherwise GLib would repeat it whenever the loop
                    // is idle.
                    return G_SOURCE_REMOVE;
                },
                m_Dialog);
        // Runs a nested main loop until some response arrives: Send, Cancel, or GTK's own when the
        // dialog is dismissed, for example with Escape.
        const int response = gtk_dialog_run(GTK_DIALOG(m_Dialog));
        // Hidden, not destroyed: the reads below need the widgets, and the next call shows them
        // again.
        gtk_widget_hide(m_Dialog);

        // The entry owns the returned text, so it is not freed here, unlike the description's text
        // below.
        fields.sender = gtk_entry_get_text(GTK_ENTRY(m_Sender));
        fields.subject = gtk_entry_get_text(GTK_ENTRY(m_Subject));
        fields.server = gtk_entry_get_text(GTK_ENTRY(m_Server));
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(m_Description));
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        // Returns a new string that must be released with g_free. FALSE leaves out text that is
        // marked invisible in the buffer.
        gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
        fields.description = text;
        g_free(text);
        for (int i = 0; i < 5; ++i)
            fields.attachments[i] = gtk_entry_get_text(GTK_ENTRY(m_Attachments[i]));
        fields.attachApplicationInfo = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(m_AppInfo));
        fields.attachMiniDump = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(m_MiniDump));
        // Only the Send button's id sends; every other response, including a dismissed dialog,
        // becomes Cancel.
        return response == kGtkCrashReportSend ? CrashReportButton::SendReport : CrashReportButton::Cancel;
    }

    // InformationOk gets the information icon and the other styles the error icon.
    // ErrorRetryCancel alone offers two buttons; the rest have a single OK.
    CrashReportAnswer MessageBox(const std::string& text, const std::string& title,
                                 CrashReportBoxStyle style) override {
        const bool retry = style == CrashReportBoxStyle::ErrorRetryCancel;
        GtkWidget* box = gtk_message_dialog_new(
            nullptr, GTK_DIALOG_MODAL,
            style == CrashReportBoxStyle::InformationOk ? GTK_MESSAGE_INFO : GTK_MESSAGE_ERROR,
            retry ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK, "%s", text.c_str());
        // GTK has no ready-made Retry and Cancel set, so the box starts without buttons and gets
        // them here. The closing null ends the list; the underscores mark the keyboard mnemonics.
        if (retry)
            gtk_dialog_add_buttons(GTK_DIALOG(box), "_Retry", GTK_RESPONSE_ACCEPT, "_Cancel",
                                   GTK_RESPONSE_CANCEL, nullptr);
        gtk_window_set_title(GTK_WINDOW(box), title.c_str());
        const int answer = gtk_dialog_run(GTK_DIALOG(box));
        gtk_widget_destroy(box);
        // A box with only OK reports Ok however it was closed.
        if (!retry) return CrashReportAnswer::Ok;
        // Dismissing the box without a button counts as Cancel, so a retry happens only on
        // request.
        return answer == GTK_RESPONSE_ACCEPT ? CrashReportAnswer::Retry : CrashReportAnswer::Cancel;
    }

    void Reveal(const std::string& folder) override { RevealFolderWithSystem(folder); }

private:
    // An empty box used as a spacer. A width of -1 sets no minimum; a height of 0 is for fillers
    // that are packed to expand and soak up spare room.
    static GtkWidget* Filler(int height) {
        GtkWidget* filler = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_widget_set_size_request(filler, -1, height);
        return filler;
    }
    // Returns the row and hands the new entry back through the last parameter. Rows given the same
    // label width, such as From and Subject with 80, have their entries lined up.
    static GtkWidget* LabelledRow(const char* label, int labelWidth, GtkWidget** entry) {
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        GtkWidget* text = gtk_label_new(label);
        // Labels are centred by default; 0 moves the text to the left edge of the reserved width.
        gtk_label_set_xalign(GTK_LABEL(text), 0);
        gtk_widget_set_size_request(text, labelWidth, -1);
        *entry = gtk_entry_new();
        gtk_widget_set_hexpand(*entry, TRUE);
        gtk_box_pack_start(GTK_BOX(row), text, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row), *entry, TRUE, TRUE, 0);
        return row;
    }

    // The click handler of all five folder buttons; target is the entry bound to the clicked
    // button. Without a requester the click does nothing, and a cancelled one leaves the entry's
    // text alone.
    static void Browse(GtkButton*, gpointer target) {
        Requester* requester = GetRequester();
        if (!requester) return;
        RequesterRequest request;
        request.kind = RequesterKind::Open;
        request.title = "Attach File";
        // The pattern is a plain "*", since "*.*" taken as a glob would miss names without a dot.
        request.filters = {{"All Files (*.*)", "*"}};
        RequesterAnswer answer = requester->Ask(request);
        if (answer.chosen) gtk_entry_set_text(GTK_ENTRY(target), answer.path.c_str());
    }

    // Lays out ten rows in one vertical box and then attaches the widgets to the dialog by name.
    // Send and Cancel sit in the last row and not in GTK's own button area, so their handlers must
    // send the responses themselves.
    void Build(const CrashReportDialogContent& content) {
        m_Dialog = gtk_dialog_new();
        gtk_window_set_title(GTK_WINDOW(m_Dialog), content.title.c_str());
        gtk_window_set_deletable(GTK_WINDOW(m_Dialog), FALSE);
        gtk_window_set_resizable(GTK_WINDOW(m_Dialog), FALSE);
        gtk_window_set_position(GTK_WINDOW(m_Dialog), GTK_WIN_POS_CENTER);
        gtk_widget_set_name(m_Dialog, "CrashReport");
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_container_set_border_width(GTK_CONTAINER(box), 8);
        gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(m_Dialog))), box, TRUE, TRUE, 0);

        GtkWidget* rows[10];
        rows[0] = Filler(4);
        rows[1] = LabelledRow("From: ", 80, &m_Sender);
        rows[2] = LabelledRow("Subject: ", 80, &m_Subject);
        rows[3] = LabelledRow("Outgoing mail server (optional): ", 260, &m_Server);
        rows[4] = Filler(4);
        rows[5] = Filler(2);
        rows[6] = gtk_frame_new("Type a detailed description of the bug: ");
        m_Description = gtk_text_view_new();
        // Breaks between words, and inside a word only when it is longer than a line.
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(m_Description), GTK_WRAP_WORD_CHAR);
        GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_widget_set_size_request(scroll, 720, 130);
        gtk_container_add(GTK_CONTAINER(scroll), m_Description);
        gtk_container_add(GTK_CONTAINER(rows[6]), scroll);
        rows[7] = Filler(8);

        rows[8] = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        GtkWidget* attachFrame =
            gtk_frame_new("Attach any relevant compositions, logs or miscellaneous files:");
        GtkWidget* attachBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
        // One picture serves all five buttons; each image takes its own reference to it.
        GdkPixbuf* folder = GtkCrashReportFolderPixbuf();
        for (int i = 0; i < 5; ++i) {
            GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
            m_Attachments[i] = gtk_entry_new();
            gtk_widget_set_hexpand(m_Attachments[i], TRUE);
            gtk_widget_set_name(m_Attachments[i], ("Attach" + std::to_string(i + 1)).c_str());
            m_Browse[i] = gtk_button_new();
            gtk_button_set_image(GTK_BUTTON(m_Browse[i]), gtk_image_new_from_pixbuf(folder));
            // The desktop settings may hide pictures in buttons, which would leave these buttons
            // blank, as they have no label.
            gtk_button_set_always_show_image(GTK_BUTTON(m_Browse[i]), TRUE);
            // The matching entry is passed as the handler's data, so one static function can serve
            // every pair.
            g_signal_connect(m_Browse[i], "clicked", G_CALLBACK(&GtkCrashReportUI::Browse), m_Attachments[i]);
            gtk_box_pack_start(GTK_BOX(row), m_Attachments[i], TRUE, TRUE, 0);
            gtk_box_pack_start(GTK_BOX(row), m_Browse[i], FALSE, FALSE, 0);
            gtk_box_pack_start(GTK_BOX(attachBox), row, FALSE, FALSE, 0);
        }
        // Drops the reference from creation; the images keep the picture alive.
        g_object_unref(folder);
        gtk_container_add(GTK_CONTAINER(attachFrame), attachBox);
        GtkWidget* infoFrame = gtk_frame_new("Include additional information:");
        GtkWidget* infoBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        m_AppInfo = gtk_check_button_new_with_label("Attach Application Info");
        m_MiniDump = gtk_check_button_new_with_label("Attach Mini-Dump");
        gtk_box_pack_start(GTK_BOX(infoBox), m_AppInfo, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(infoBox), Filler(4), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(infoBox), m_MiniDump, FALSE, FALSE, 0);
        // The expanding filler takes the remaining height and holds the check boxes at the top of
        // the frame.
        gtk_box_pack_start(GTK_BOX(infoBox), Filler(0), TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(infoFrame), infoBox);
        gtk_box_pack_start(GTK_BOX(rows[8]), attachFrame, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(rows[8]), infoFrame, FALSE, FALSE, 0);

        rows[9] = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        m_Wiki = gtk_button_new_with_label("Check the help wiki for this crash");
        // The plus turns the lambda into a plain function pointer, which the G_CALLBACK cast
        // needs. Passing this lets a click read the current address, and the destructor destroys
        // the dialog before the object goes.
        g_signal_connect(m_Wiki, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                             OpenWebWithSystem(static_cast<GtkCrashReportUI*>(self)->m_WikiAddress);
                         }),
                         this);
        m_Send = gtk_button_new_with_label("Send Report");
        m_Cancel = gtk_button_new_with_label("Cancel");
        gtk_widget_set_size_request(m_Send, 160, -1);
        gtk_widget_set_size_request(m_Cancel, 160, -1);
        // The response ends the gtk_dialog_run call in ShowDialog and becomes its result.
        g_signal_connect(m_Send, "clicked", G_CALLBACK(+[](GtkButton*, gpointer dialog) {
                             gtk_dialog_response(GTK_DIALOG(dialog), kGtkCrashReportSend);
                         }),
                         m_Dialog);
        g_signal_connect(m_Cancel, "clicked", G_CALLBACK(+[](GtkButton*, gpointer dialog) {
                             gtk_dialog_response(GTK_DIALOG(dialog), kGtkCrashReportCancel);
                         }),
                         m_Dialog);
        GtkWidget* gap = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_size_request(gap, 8, -1);
        gtk_box_pack_start(GTK_BOX(rows[9]), m_Wiki, FALSE, FALSE, 0);
        // Takes the spare width, pushing the wiki button to the left and the other two to the
        // right.
        gtk_box_pack_start(GTK_BOX(rows[9]), Filler(0), TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(rows[9]), m_Send, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(rows[9]), gap, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(rows[9]), m_Cancel, FALSE, FALSE, 0);

        for (int i = 0; i < 10; ++i) {
            // Spare height goes to the description and to the fillers at index 0 and 4; the other
            // rows keep their natural height.
            const bool grow = i == 0 || i == 4 || i == 6;
            gtk_box_pack_start(GTK_BOX(box), rows[i], grow, grow, i == 9 ? 4 : 0);
        }
        // The names count from one, so rows[6] is found as "row7". GLib copies a key when it first
        // sees it, so the temporary string may go away.
        for (int i = 0; i < 10; ++i)
            g_object_set_data(G_OBJECT(m_Dialog), ("row" + std::to_string(i + 1)).c_str(), rows[i]);
        for (int i = 0; i < 5; ++i) {
            g_object_set_data(G_OBJECT(m_Dialog), ("Attach" + std::to_string(i + 1)).c_str(),
                              m_Attachments[i]);
            g_object_set_data(G_OBJECT(m_Dialog), ("Browse" + std::to_string(i + 1)).c_str(), m_Browse[i]);
        }
        // Code that holds only the dialog pointer, such as the g_GtkCrashReportShown hook, can
        // fetch the widgets with g_object_get_data. It has to use these exact names.
        g_object_set_data(G_OBJECT(m_Dialog), "Sender", m_Sender);
        g_object_set_data(G_OBJECT(m_Dialog), "Subject", m_Subject);
        g_object_set_data(G_OBJECT(m_Dialog), "Server", m_Server);
        g_object_set_data(G_OBJECT(m_Dialog), "Description", m_Description);
        g_object_set_data(G_OBJECT(m_Dialog), "AppInfo", m_AppInfo);
        g_object_set_data(G_OBJECT(m_Dialog), "MiniDump", m_MiniDump);
        g_object_set_data(G_OBJECT(m_Dialog), "Wiki", m_Wiki);
        g_object_set_data(G_OBJECT(m_Dialog), "Send", m_Send);
        g_object_set_data(G_OBJECT(m_Dialog), "Cancel", m_Cancel);
    }

    // Null until the first ShowDialog; both the lazy build and the destructor test it.
    GtkWidget* m_Dialog = nullptr;
    GtkWidget* m_Sender = nullptr;
    GtkWidget* m_Subject = nullptr;
    GtkWidget* m_Server = nullptr;
    GtkWidget* m_Description = nullptr;
    // Entry i belongs to button i of m_Browse and to fields.attachments[i].
    GtkWidget* m_Attachments[5] = {};
    GtkWidget* m_Browse[5] = {};
    GtkWidget* m_AppInfo = nullptr;
    GtkWidget* m_MiniDump = nullptr;
    GtkWidget* m_Wiki = nullptr;
    GtkWidget* m_Send = nullptr;
    GtkWidget* m_Cancel = nullptr;
    std::string m_WikiAddress;
};

// Passes a null on when GTK cannot start, so whoever calls the factory has to expect it.
CrashReportUI* GtkCrashReportFactory() {
    return MakeGtkCrashReportUI();
}

// Linking this file installs the back end.
const bool kGtkCrashReportInstalled = (SetCrashReportUIFactory(&GtkCrashReportFactory), true);

} // namespace

// gtk_init_check reports a failure where gtk_init would end the process. It must succeed before
// any widget is made; calling it again later does no harm. The caller owns the returned object.
CrashReportUI* MakeGtkCrashReportUI() {
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    return new GtkCrashReportUI;
}
