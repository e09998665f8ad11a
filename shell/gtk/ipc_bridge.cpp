/*
 * Connects page script to the application through a WebKit script message handler. An incoming
 * message is checked against the view's current address, then dispatched, and its result goes back
 * through the reply object, possibly after the handler has returned. Events travel the other way
 * as scripts evaluated in the view. The bridge borrows the application and shares ownership of the
 * content manager.
 */
#include "ipc_bridge.h"

#include "application.h"
#include "bridge_script.h"
#include "callback_guard.h"
#include "navigation.h"
#include "shell_actions.h"

namespace kestrane::gtk {

namespace {

constexpr const char* kHandlerName = "kestrane";

using UserScriptPtr = Holder<WebKitUserScript, webkit_user_script_unref>;

// An error result becomes an error reply. A success is sent as a string of compact JSON, not as a
// script object, so a result {"a":1} arrives as that text.
void answer(WebKitScriptMessageReply* reply, const CommandResult& result) {
  if (!result) {
    webkit_script_message_reply_return_error_message(reply, result.error().c_str());
    return;
  }
  GObjectPtr<JSCContext> context(jsc_context_new());
  // With `replace`, invalid UTF-8 in the result becomes replacement characters; the default
  // handler would throw.
  GObjectPtr<JSCValue> value(jsc_value_new_string(
      context.get(),
      result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
}

}  // namespace

IpcBridge::IpcBridge(Application& app, WebKitUserContentManager* manager)
    : app_(app), manager_(GObjectPtr<WebKitUserContentManager>::ref(manager)) {
  const std::string origin = std::string(kAppOrigin) + "/*";
  // WebKit expects a null-terminated list of patterns. This one limits the script to pages under
  // kAppOrigin.
  const char* allow[] = {origin.c_str(), nullptr};
  const std::string source = pageScript(kBridgeScript);
  UserScriptPtr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow,
                                              nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
  // Connected before the name is registered, so that no message can arrive without a handler. The
  // detail after "::" must match kHandlerName.
  handlerId_ = g_signal_connect(manager, "script-message-with-reply-received::kestrane",
                                G_CALLBACK(onMessage), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                         nullptr);
}

IpcBridge::~IpcBridge() {
  // Disconnect first so that no message reaches a bridge being destroyed.
  if (handlerId_) g_signal_handler_disconnect(manager_.get(), handlerId_);
}

gboolean IpcBridge::onMessage(WebKitUserContentManager*, JSCValue* value,
                              WebKitScriptMessageReply* reply, gpointer self) {
  auto& bridge = *static_cast<IpcBridge*>(self);
  guardCallback(
      "bridge message",
      [&] {
        WebKitWebView* view = bridge.app_.webView();
        const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
        std::optional<std::string> text;
        // The string is copied before the temporary GCharPtr frees the original. A message that
        // isn't a string leaves `text` empty, and acceptBridgeMessage decides what that means.
        if (jsc_value_is_string(value)) text = GCharPtr(jsc_value_to_string(value)).get();
        auto accepted = acceptBridgeMessage(uri ? uri : "", std::move(text));
        if (!accepted) {
          webkit_script_message_reply_return_error_message(reply, accepted.error().c_str());
          return;
        }
        // Shared: the reply callback is copied, and answered once.
        std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply),
                                                       webkit_script_message_reply_unref);
        bridge.app_.dispatch(*accepted,
                             [held](CommandResult result) { answer(held.get(), result); });
      },
      [reply](const std::string& what) {
        webkit_script_message_reply_return_error_message(reply, what.c_str());
      });
  // TRUE tells WebKit that the reply is handled here, even if it has not been sent yet.
  return TRUE;
}

// Without a view the event is dropped. Scripts are started in order and their results are not
// collected, so a failing listener is not reported here.
void IpcBridge::emit(WebKitWebView* view, const std::string& event, const nlohmann::json& payload) {
  if (!view) return;
  const char* uri = webkit_web_view_get_uri(view);
  for (const auto& script : eventDeliveryScripts(app_.events(), uri ? uri : "",
                                                 app_.config().window.label, event, payload))
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

}  // namespace kestrane::gtk
