#pragma once
// The global show/hide hotkey: the hotkey text parser and the manager that grabs the combination
// from the window system and signals each press.
#include <QObject>
#include <QString>
#include <memory>
#include <stdexcept>
#include <utility>

namespace varnok {

class GlobalHotkeyGrab;

inline constexpr unsigned WM_HOTKEY = 0x0312;
inline constexpr int MOD_ALT = 1;
inline constexpr int MOD_CONTROL = 2;
inline constexpr int MOD_SHIFT = 4;
inline constexpr int MOD_WIN = 8;
inline constexpr int HOTKEY_ID_TOGGLE = 21893;

// A hotkey text that cannot be parsed; what() is "empty hotkey", "too many keys",
// "only one non-modifier key is supported" or "unsupported key: <part>".
class HotkeyParseError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct ParsedHotkey {
  int modifiers = 0;   // OR of the MOD_* bits
  int vk = 0;          // virtual-key code of the trigger key
  QString normalized;  // "Ctrl+Alt+K"
};

// Parses "ctrl + alt + k", "F8", "Ctrl＋K", ...; throws HotkeyParseError.
ParsedHotkey parse_hotkey(const QString& text);

// The part of a native message the manager reads.
struct NativeHotkeyMessage {
  unsigned message = 0;
  quintptr wParam = 0;
};

class GlobalHotkeyManager : public QObject {
  Q_OBJECT
 public:
  explicit GlobalHotkeyManager(QObject* parent = nullptr);
  ~GlobalHotkeyManager() override;

  // Parses the text (a HotkeyParseError passes through and changes nothing), releases the current
  // hotkey and grabs the new one for `window`. (false, normalised) when the window system refuses;
  // then no hotkey is held at all.
  std::pair<bool, QString> register_hotkey(quintptr window, const QString& text);
  // Releases the hotkey; safe when none is held.
  void unregister();
  // True for this hotkey's press (WM_HOTKEY with HOTKEY_ID_TOGGLE), which has then been signalled.
  // The window-system backend feeds its presses through here.
  bool handle_native_hotkey(const NativeHotkeyMessage& message);

  bool is_registered() const { return registered_; }
  quintptr window() const { return hwnd_; }

 signals:
  void activated();

 private:
  bool registered_ = false;
  quintptr hwnd_ = 0;
  std::unique_ptr<GlobalHotkeyGrab> grab_;
};

}  // namespace varnok
