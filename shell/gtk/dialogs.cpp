/*
 * Shows GTK message and save dialogs without blocking, and passes the user's answer to a callback.
 * Each dialog's callback lives in a small heap object tied to the response handler, whose
 * destroy-notify deletes it when the dialog goes away. Message dialogs are first moved to the main
 * thread, while the save dialog is built directly on the calling thread.
 */
#include "dialogs.h"

#include <gtk/gtk.h>

#include "callback_guard.h"
#include "gobject_ptr.h"
#include "main_thread.h"

namespace kestrane::gtk {

namespace {

struct PendingAnswer {
  std::function<void(bool)> onAnswer;
};

void onResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingAnswer*>(data);
  // Closing the window gives a different response code, so it counts as not accepted.
  bool accepted = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
  // Answered here, on the main thread; long work goes to the task runtime.
  guardCallback("dialog answer", [&] {
    if (pending->onAnswer) pending->onAnswer(accepted);
  });
  // Comes after the guarded call because `pending` is freed here; an exception in the callback
  // still lets the dialog close.
  gtk_widget_destroy(GTK_WIDGET(dialog));  // frees `pending` through the handler's destroy-notify
}

struct PendingSave {
  std::function<void(std::optional<std::string>)> onChosen;
};

void onSaveResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  // The reference taken when it was shown; its release frees `pending` through the handler's
  // destroy-notify.
  GObjectPtr<GtkNativeDialog> shown(dialog);
  auto* pending = static_cast<PendingSave*>(data);
  guardCallback("save dialog answer", [&] {
    // Stays empty on cancel, and also when the chooser has no local file name to give, so the
    // callback sees both cases alike.
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
      GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
      if (file) path = file.get();
    }
    if (pending->onChosen) pending->onChosen(std::move(path));
  });
}

}  // namespace

void showSaveDialog(const std::string& title, const std::string& fileName,
                    std::function<void(std::optional<std::string>)> onChosen) {
  // The new reference is kept past this function and released in onSaveResponse, since no parent
  // window owns the dialog.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  // The documents folder is null when the user has none configured; the home folder is used then.
  gtk_file_chooser_set_current_folder(chooser, documents ? documents : g_get_home_dir());
  gtk_file_chooser_set_current_name(chooser, fileName.c_str());
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(onSaveResponse), new PendingSave{std::move(onChosen)},
      [](gpointer data, GClosure*) { delete static_cast<PendingSave*>(data); }, GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void showMessageDialog(std::string title, std::string text, MessageKind kind,
                       std::function<void(bool)> onAnswer) {
  // The strings and callback are moved into the task because the caller may return before it runs;
  // `mutable` lets the callback be moved on into PendingAnswer.
  invokeOnMainThread([title = std::move(title), text = std::move(text), kind,
                      onAnswer = std::move(onAnswer)]() mutable {
    GtkMessageType type = kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                          : kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                         : GTK_MESSAGE_INFO;
    // The text goes through "%s" so that a percent sign in it, as in "50% done", is shown
    // literally.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                               GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(onResponse), new PendingAnswer{std::move(onAnswer)},
        [](gpointer data, GClosure*) { delete static_cast<PendingAnswer*>(data); },
        GConnectFlags{});
    gtk_widget_show_all(dialog);
  });
}

}  // namespace kestrane::gtk
