#pragma once
// The page's bridge: a script injected at document start into the shell's own origin, and
// the message handler that answers its invoke() calls.
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>
#include <string>

#include "gobject_ptr.h"

namespace kestrane::gtk {

class Application;

class IpcBridge {
 public:
  IpcBridge(Application& app, WebKitUserContentManager* manager);
  ~IpcBridge();
  IpcBridge(const IpcBridge&) = delete;
  IpcBridge& operator=(const IpcBridge&) = delete;

  // Runs the page's callback of each listener that hears the event.
  void emit(WebKitWebView* view, const std::string& event, const nlohmann::json& payload);

 private:
  static gboolean onMessage(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer self);
  Application& app_;
  GObjectPtr<WebKitUserContentManager> manager_;  // kept alive until disconnected
  gulong handlerId_ = 0;
};

}  // namespace kestrane::gtk
