#pragma once
// Native message dialogs: shown without an owner and without waiting.
#include <functional>
#include <string>

namespace kestrane::gtk {

enum class MessageKind { Info, Warning, Error };

// Callable from any thread: the dialog is shown on the main thread and the call returns at
// once. The answer (true for OK) is handed to `onAnswer` on the main thread.
void showMessageDialog(std::string title, std::string text, MessageKind kind = MessageKind::Info,
                       std::function<void(bool accepted)> onAnswer = {});

}  // namespace kestrane::gtk
