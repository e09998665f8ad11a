/*
 * Answers the web view's requests for the app's own scheme. Each URI is routed to one of three
 * ends: an error for an unknown host, the forwarder for service calls, or the asset table for
 * everything else. WebKit calls in through a plain C callback that carries the handler as its user
 * data.
 */
#include "app_scheme.h"

#include <libsoup/soup.h>

#include "app_config.h"
#include "app_request.h"
#include "callback_guard.h"
#include "gobject_ptr.h"

namespace kestrane::gtk {

namespace {

void finishWithError(WebKitURISchemeRequest* request, GIOErrorEnum code,
                     const std::string& message) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, code, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

}  // namespace

// The handler keeps only references to the asset table and the forwarder, so both must outlive the
// context that owns it.
void AppScheme::registerOn(WebKitWebContext* context, std::unique_ptr<AppScheme> scheme) {
  webkit_web_context_register_uri_scheme(
      context, kAppScheme,
      [](WebKitURISchemeRequest* request, gpointer self) {
        // The error callback finishes the request, so that a failure inside handle() does not
        // leave the page waiting for an answer.
        guardCallback(
            "asset request", [&] { static_cast<AppScheme*>(self)->handle(request); },
            [&](const std::string& what) { finishWithError(request, G_IO_ERROR_FAILED, what); });
      },
      scheme.release(), [](gpointer self) { delete static_cast<AppScheme*>(self); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure status keeps WebKit from treating these pages as an insecure origin, and the CORS
  // setting lets requests to the scheme take part in cross-origin checks.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

void AppScheme::handle(WebKitURISchemeRequest* request) {
  AppRequestRoute route = routeAppUri(webkit_uri_scheme_request_get_uri(request));
  if (route.kind == AppRequestRoute::Kind::UnknownHost) {
    return finishWithError(request, G_IO_ERROR_NOT_FOUND, "unknown host " + route.target);
  }
  if (route.kind == AppRequestRoute::Kind::Service) {
    // The forwarder now has the task of answering the request, so it must not be finished here as
    // well.
    forwarder_.forward(request, route.target);
    return;
  }
  auto served =
      assets_.serve(route.target, [](const std::string& line) { g_debug("%s", line.c_str()); });
  if (!served) {
    return finishWithError(request, G_IO_ERROR_NOT_FOUND, served.error());
  }
  // The body is moved out of the result to spare a copy; served->body must not be used afterwards.
  finishWithBody(request, 200, served->contentType.c_str(), std::move(served->body));
}

}  // namespace kestrane::gtk
