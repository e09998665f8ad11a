// A bare WebKitGTK window showing <dir>/index.html from a custom scheme; prints
// "first paint" at the first draw after the document finished loading.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

static std::string root;
static bool loaded = false, painted = false;

// Answers one request from a file under root, or with a not-found error if it cannot be read.
static void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  char* decoded = g_uri_unescape_string(path.c_str(), nullptr);
  std::string file = root + decoded;
  g_free(decoded);
  gchar* data = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(file.c_str(), &data, &size, nullptr)) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream takes over data and frees it with g_free, so it must not be freed here.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), g_free);
  const char* type = g_str_has_suffix(file.c_str(), ".html")  ? "text/html"
                     : g_str_has_suffix(file.c_str(), ".js")  ? "text/javascript"
                     : g_str_has_suffix(file.c_str(), ".css") ? "text/css"
                                                              : nullptr;
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), type);
  // WebKit holds its own reference while it reads; this drops ours.
  g_object_unref(stream);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestrane-bench-floor <ui-dist-dir>\n");
    return 2;
  }
  root = argv[1];
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Pages on a custom scheme are otherwise not a secure context, and module scripts are fetched
  // under CORS. Both settings must precede the load.
  webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                     if (e == WEBKIT_LOAD_FINISHED) loaded = true;
                   }),
                   nullptr);
  // Connected after the default handler, so the view has drawn its content first. Draws before the
  // load finished are ignored.
  g_signal_connect_after(view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) {
                           if (loaded && !painted) {
                             painted = true;
                             std::printf("first paint of the entry document\n");
                             std::fflush(stdout);
                           }
                           // FALSE lets the draw signal carry on as usual.
                           return FALSE;
                         }),
                         nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://app/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
