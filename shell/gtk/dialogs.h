#pragma once
// Native message dialogs: shown without an owner and without waiting.
#include <functional>
#include <optional>
#include <string>

namespace kestrane::gtk {

enum class MessageKind { Info, Warning, Error };

// Callable from any thread: the dialog is shown on the main thread and the call returns at
// once. The answer (true for OK) is handed to `onAnswer` on the main thread.
void showMessageDialog(std::string title, std::string text, MessageKind kind = MessageKind::Info,
                       std::function<void(bool accepted)> onAnswer = {});

// The native save dialog, proposing `fileName` in the user's documents folder and asking before
// it replaces a file. `onChosen` gets the chosen path, or nothing when the user cancels, on the
// main thread. Call on the main thread.
void showSaveDialog(const std::string& title, const std::string& fileName,
                    std::function<void(std::optional<std::string> path)> onChosen);

}  // namespace kestrane::gtk
