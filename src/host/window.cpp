/*
 * Shows one web page in a GTK window and offers message boxes; a second set of definitions serves
 * builds without KELVORAN_WITH_WINDOW. `run_window` stays in the GTK main loop until `on_destroy`
 * ends it. A close request travels as an idle callback to the thread running that loop, where
 * `open_window` tells whether there is still a window to close.
 */
#include "host/window.hpp"

#include <stdexcept>

#ifdef KELVORAN_WITH_WINDOW
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#endif

namespace kelvoran_trading::host {

#ifdef KELVORAN_WITH_WINDOW

namespace {

// Null outside the life of the window, so a late close callback does not touch a destroyed widget.
std::atomic<GtkWidget*> open_window{nullptr};

gboolean close_open_window(gpointer) {
  if (GtkWidget* window = open_window.load()) gtk_window_close(GTK_WINDOW(window));
  // Removes the idle source, which would otherwise run again and again.
  return G_SOURCE_REMOVE;
}

// Reached both from the user's close button and from `close_window`.
void on_destroy(GtkWidget*, gpointer) {
  open_window.store(nullptr);
  gtk_main_quit();
}

}  // namespace

bool window_available() {
  // GTK would switch the process to the user's locale, and a French LC_NUMERIC turns every number
  // the program prints ("0.1" in messages, files and replies) into "0,1".
  static const bool available = [] {
    // Has to precede the initialisation, which is where GTK would set the locale. `gtk_init_check`
    // reports a missing display as FALSE, where `gtk_init` would end the process.
    gtk_disable_setlocale();
    return gtk_init_check(nullptr, nullptr) != FALSE;
  }();
  return available;
}

void run_window(const WindowSettings& settings) {
  if (!window_available()) throw std::runtime_error("Aucun affichage disponible");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), settings.width, settings.height);
  GdkGeometry minimum{};
  minimum.min_width = settings.minimum_width;
  minimum.min_height = settings.minimum_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &minimum, GDK_HINT_MIN_SIZE);

  GtkWidget* view = webkit_web_view_new();
  GdkRGBA background{};
  // A colour text that does not parse leaves the view's own background.
  if (gdk_rgba_parse(&background, settings.background.c_str())) {
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
  }
  WebKitSettings* view_settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_developer_extras(view_settings, FALSE);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), settings.address.c_str());

  open_window.store(window);
  gtk_widget_show_all(window);
  gtk_main();
}

// GTK calls belong to the main thread, but g_idle_add may be called from another one; the request
// waits until a main loop runs.
void close_window() { g_idle_add(close_open_window, nullptr); }

void show_message_box(std::string_view caption, std::string_view text, MessageBoxKind kind) {
  if (!window_available()) return;
  // A string_view need not end with a null character, so it is copied for the C call. The "%s"
  // format keeps percent signs in the text literal.
  const std::string message(text);
  GtkWidget* dialog = gtk_message_dialog_new(
      nullptr, GTK_DIALOG_MODAL, kind == MessageBoxKind::error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_WARNING,
      GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(caption).c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

#else

bool window_available() { return false; }

void run_window(const WindowSettings&) {
  throw std::runtime_error("Cette version est construite sans fenetre");
}

void close_window() {}

void show_message_box(std::string_view, std::string_view, MessageBoxKind) {}

#endif

}  // namespace kelvoran_trading::host
