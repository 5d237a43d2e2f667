// The GTK functions of the file chooser and the crash report dialog, bound on the first call: GTK
// brings Pango, Cairo, the image loaders and the accessibility bridge with it, which only a process
// that opens one of these dialogs should load.
#pragma GCC visibility push(hidden)
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#pragma GCC visibility pop

#include "script/util/LazyLibrary.h"

#include <cstdarg>

namespace {
// The SONAMEs of GTK 3 and of the libraries under it.
constexpr const char* kGlib = "libglib-2.0.so.0";
// In the entries below, the library named first must be the one that exports the function.
// g_signal_connect is only a macro over g_signal_connect_data, so the latter is the name bound
// here.
constexpr const char* kGObject = "libgobject-2.0.so.0";
constexpr const char* kPixbuf = "libgdk_pixbuf-2.0.so.0";
// gdk_x11_window_get_xid is exported only by a GDK that was built with its X11 back end.
constexpr const char* kGdk = "libgdk-3.so.0";
// Serves the entries below and also the LAZY_REAL lookups of the variadic functions at the end.
constexpr const char* kGtk = "libgtk-3.so.0";

// The (text, response) pairs of a variadic button list, up to the closing null text.
void AddButtons(GtkDialog* dialog, const gchar* text, va_list pairs) {
    // Looked up once for the whole list. The real function is called directly, as
    // gtk_dialog_add_button has no LAZY_FUNCTION entry here.
    auto addButton = LAZY_REAL(kGtk, gtk_dialog_add_button);
    // A null first text means no buttons at all, and then nothing is read from pairs.
    while (text) {
        // Text and response alternate, so the response has to be read before the next text. Enum
        // values such as GTK_RESPONSE_CANCEL are read as int.
        int response = va_arg(pairs, int);
        addButton(dialog, text, response);
        // For "_Retry", ACCEPT, "_Cancel", CANCEL, null, the first text comes in as the parameter;
        // the loop then reads ACCEPT, "_Cancel", CANCEL and the null, which stops it. Without that
        // null it would read past the arguments.
        text = va_arg(pairs, const gchar*);
    }
}
} // namespace

// GLib
LAZY_FUNCTION(kGlib, g_free, 1)
LAZY_FUNCTION(kGlib, g_idle_add, 2)
LAZY_FUNCTION(kGlib, g_slist_free, 1)

// GObject
LAZY_FUNCTION(kGObject, g_object_get_data, 2)
LAZY_FUNCTION(kGObject, g_object_set_data, 3)
LAZY_FUNCTION(kGObject, g_object_unref, 1)
LAZY_FUNCTION(kGObject, g_signal_connect_data, 6)
LAZY_FUNCTION(kGObject, g_type_check_instance_cast, 2)

// GdkPixbuf
LAZY_FUNCTION(kPixbuf, gdk_pixbuf_get_pixels, 1)
LAZY_FUNCTION(kPixbuf, gdk_pixbuf_get_rowstride, 1)
LAZY_FUNCTION(kPixbuf, gdk_pixbuf_new, 5)

// GDK
LAZY_FUNCTION(kGdk, gdk_window_get_height, 1)
LAZY_FUNCTION(kGdk, gdk_window_get_width, 1)
LAZY_FUNCTION(kGdk, gdk_x11_window_get_xid, 1)

// GTK
LAZY_FUNCTION(kGtk, gtk_box_get_type, 0)
LAZY_FUNCTION(kGtk, gtk_box_new, 2)
LAZY_FUNCTION(kGtk, gtk_box_pack_start, 5)
LAZY_FUNCTION(kGtk, gtk_button_clicked, 1)
LAZY_FUNCTION(kGtk, gtk_button_get_image, 1)
LAZY_FUNCTION(kGtk, gtk_button_get_type, 0)
LAZY_FUNCTION(kGtk, gtk_button_new, 0)
LAZY_FUNCTION(kGtk, gtk_button_new_with_label, 1)
LAZY_FUNCTION(kGtk, gtk_button_set_always_show_image, 2)
LAZY_FUNCTION(kGtk, gtk_button_set_image, 2)
LAZY_FUNCTION(kGtk, gtk_check_button_new_with_label, 1)
LAZY_FUNCTION(kGtk, gtk_container_add, 2)
LAZY_FUNCTION(kGtk, gtk_container_get_type, 0)
LAZY_FUNCTION(kGtk, gtk_container_set_border_width, 2)
LAZY_FUNCTION(kGtk, gtk_dialog_get_content_area, 1)
LAZY_FUNCTION(kGtk, gtk_dialog_get_type, 0)
LAZY_FUNCTION(kGtk, gtk_dialog_new, 0)
LAZY_FUNCTION(kGtk, gtk_dialog_response, 2)
LAZY_FUNCTION(kGtk, gtk_dialog_run, 1)
LAZY_FUNCTION(kGtk, gtk_disable_setlocale, 0)
LAZY_FUNCTION(kGtk, gtk_entry_get_text, 1)
LAZY_FUNCTION(kGtk, gtk_entry_get_type, 0)
LAZY_FUNCTION(kGtk, gtk_entry_new, 0)
LAZY_FUNCTION(kGtk, gtk_entry_set_text, 2)
LAZY_FUNCTION(kGtk, gtk_events_pending, 0)
LAZY_FUNCTION(kGtk, gtk_file_chooser_add_filter, 2)
LAZY_FUNCTION(kGtk, gtk_file_chooser_get_filenames, 1)
LAZY_FUNCTION(kGtk, gtk_file_chooser_get_filter, 1)
LAZY_FUNCTION(kGtk, gtk_file_chooser_get_type, 0)
LAZY_FUNCTION(kGtk, gtk_file_chooser_set_current_folder, 2)
LAZY_FUNCTION(kGtk, gtk_file_chooser_set_current_name, 2)
LAZY_FUNCTION(kGtk, gtk_file_chooser_set_do_overwrite_confirmation, 2)
LAZY_FUNCTION(kGtk, gtk_file_chooser_set_filename, 2)
LAZY_FUNCTION(kGtk, gtk_file_chooser_set_select_multiple, 2)
LAZY_FUNCTION(kGtk, gtk_file_filter_add_pattern, 2)
LAZY_FUNCTION(kGtk, gtk_file_filter_new, 0)
LAZY_FUNCTION(kGtk, gtk_file_filter_set_name, 2)
LAZY_FUNCTION(kGtk, gtk_frame_new, 1)
LAZY_FUNCTION(kGtk, gtk_image_new_from_pixbuf, 1)
LAZY_FUNCTION(kGtk, gtk_init_check, 2)
LAZY_FUNCTION(kGtk, gtk_label_get_type, 0)
LAZY_FUNCTION(kGtk, gtk_label_new, 1)
LAZY_FUNCTION(kGtk, gtk_label_set_xalign, 2)
LAZY_FUNCTION(kGtk, gtk_main_iteration_do, 1)
LAZY_FUNCTION(kGtk, gtk_scrolled_window_new, 2)
LAZY_FUNCTION(kGtk, gtk_text_buffer_get_bounds, 3)
LAZY_FUNCTION(kGtk, gtk_text_buffer_get_text, 4)
LAZY_FUNCTION(kGtk, gtk_text_buffer_set_text, 3)
LAZY_FUNCTION(kGtk, gtk_text_view_get_buffer, 1)
LAZY_FUNCTION(kGtk, gtk_text_view_get_type, 0)
LAZY_FUNCTION(kGtk, gtk_text_view_new, 0)
LAZY_FUNCTION(kGtk, gtk_text_view_set_wrap_mode, 2)
LAZY_FUNCTION(kGtk, gtk_toggle_button_get_active, 1)
LAZY_FUNCTION(kGtk, gtk_toggle_button_get_type, 0)
LAZY_FUNCTION(kGtk, gtk_toggle_button_set_active, 2)
LAZY_FUNCTION(kGtk, gtk_widget_destroy, 1)
LAZY_FUNCTION(kGtk, gtk_widget_get_allocated_height, 1)
LAZY_FUNCTION(kGtk, gtk_widget_get_allocated_width, 1)
LAZY_FUNCTION(kGtk, gtk_widget_get_mapped, 1)
LAZY_FUNCTION(kGtk, gtk_widget_get_sensitive, 1)
LAZY_FUNCTION(kGtk, gtk_widget_get_window, 1)
LAZY_FUNCTION(kGtk, gtk_widget_grab_focus, 1)
LAZY_FUNCTION(kGtk, gtk_widget_hide, 1)
LAZY_FUNCTION(kGtk, gtk_widget_set_hexpand, 2)
LAZY_FUNCTION(kGtk, gtk_widget_set_name, 2)
LAZY_FUNCTION(kGtk, gtk_widget_set_sensitive, 2)
LAZY_FUNCTION(kGtk, gtk_widget_set_size_request, 3)
LAZY_FUNCTION(kGtk, gtk_widget_show_all, 1)
LAZY_FUNCTION(kGtk, gtk_widget_translate_coordinates, 6)
LAZY_FUNCTION(kGtk, gtk_window_get_deletable, 1)
LAZY_FUNCTION(kGtk, gtk_window_get_resizable, 1)
LAZY_FUNCTION(kGtk, gtk_window_get_type, 0)
LAZY_FUNCTION(kGtk, gtk_window_set_deletable, 2)
LAZY_FUNCTION(kGtk, gtk_window_set_keep_above, 2)
LAZY_FUNCTION(kGtk, gtk_window_set_position, 2)
LAZY_FUNCTION(kGtk, gtk_window_set_resizable, 2)
LAZY_FUNCTION(kGtk, gtk_window_set_title, 2)

// The variadic constructors have no va_list form: each is built through its fixed part and then
// given its buttons or its text, as GTK does inside.
extern "C" void gtk_dialog_add_buttons(GtkDialog* dialog, const gchar* firstButtonText, ...) {
    va_list pairs;
    // Reading starts after the first text, which is therefore handed to AddButtons separately.
    va_start(pairs, firstButtonText);
    AddButtons(dialog, firstButtonText, pairs);
    // AddButtons has used the list up, so it can only be closed now, and that must happen in the
    // function that started it.
    va_end(pairs);
}

// Creates the chooser without buttons and then adds them in the order given, so the buttons and
// their responses match what GTK's own function would produce. The caller destroys the dialog.
extern "C" GtkWidget* gtk_file_chooser_dialog_new(const gchar* title, GtkWindow* parent,
                                                  GtkFileChooserAction action, const gchar* firstButtonText,
                                                  ...) {
    // Arguments behind an ellipsis cannot be passed on to another variadic function. The null
    // stands for an empty button list, so the real function looks for no further arguments.
    GtkWidget* dialog = LAZY_REAL(kGtk, gtk_file_chooser_dialog_new)(title, parent, action, nullptr);
    va_list pairs;
    va_start(pairs, firstButtonText);
    // The GTK_DIALOG cast may itself call gtk_dialog_get_type and g_type_check_instance_cast,
    // which is why both are bound above.
    AddButtons(GTK_DIALOG(dialog), firstButtonText, pairs);
    va_end(pairs);
    return dialog;
}

// Formats the message here first and hands GTK the finished text, since the caller's arguments
// cannot be forwarded as they are.
extern "C" GtkWidget* gtk_message_dialog_new(GtkWindow* parent, GtkDialogFlags flags, GtkMessageType type,
                                             GtkButtonsType buttons, const gchar* messageFormat, ...) {
    auto create = LAZY_REAL(kGtk, gtk_message_dialog_new);
    // A null format asks for a box without text. It has to be handled before the formatting below,
    // which needs a real format.
    if (!messageFormat) return create(parent, flags, type, buttons, nullptr);
    va_list values;
    va_start(values, messageFormat);
    // Allocates a string of the needed size, so long messages are not cut; it is released with
    // g_free below.
    gchar* text = LAZY_REAL(kGlib, g_strdup_vprintf)(messageFormat, values);
    va_end(values);
    // The finished text goes in as an argument, never as the format. A message "50% done" would
    // otherwise be formatted a second time, and its "% d" would be taken for a number to print.
    GtkWidget* dialog = create(parent, flags, type, buttons, "%s", text);
    // GTK has made its own copy of the message by now, so the formatted string is no longer
    // needed.
    g_free(text);
    return dialog;
}
