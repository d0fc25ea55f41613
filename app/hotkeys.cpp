/*
 * Parses hotkey texts into modifier bits, a key code and a normalised label, and holds at most one
 * grabbed combination. Each part of a text is reduced to an upper-case name without blanks and
 * looked up in the tables here. The manager parses, releases the old grab and takes the new one; a
 * press comes back through the grab's callback into handle_native_hotkey, which emits activated().
 */
#include "app/hotkeys.h"

#include <QStringList>
#include <optional>

#include "core/text_util.h"
#include "platform/global_hotkey.h"

namespace varnok {

namespace {

// One accepted spelling: name is matched against key_name output, so it must be upper case without
// blanks. code is a MOD_* bit for modifiers and a virtual-key code for special keys.
struct KeyName {
  const char* name;
  const char* label;
  int code;
};

// Aliases share one label, which is how parse_hotkey recognises a repeated modifier.
const KeyName kModifierAliases[] = {
    {"CTRL", "Ctrl", MOD_CONTROL}, {"CONTROL", "Ctrl", MOD_CONTROL}, {"ALT", "Alt", MOD_ALT},
    {"SHIFT", "Shift", MOD_SHIFT}, {"WIN", "Win", MOD_WIN},          {"META", "Win", MOD_WIN},
};

const KeyName kSpecialKeys[] = {
    {"SPACE", "Space", 32},     {"TAB", "Tab", 9},          {"ESC", "Esc", 27},
    {"ESCAPE", "Esc", 27},      {"ENTER", "Enter", 13},     {"RETURN", "Enter", 13},
    {"BACKSPACE", "Backspace", 8}, {"DELETE", "Delete", 46}, {"INSERT", "Insert", 45},
    {"HOME", "Home", 36},       {"END", "End", 35},         {"PAGEUP", "PgUp", 33},
    {"PGUP", "PgUp", 33},       {"PAGEDOWN", "PgDn", 34},   {"PGDN", "PgDn", 34},
    {"LEFT", "Left", 37},       {"UP", "Up", 38},           {"RIGHT", "Right", 39},
    {"DOWN", "Down", 40},
};

const KeyName* find_name(const KeyName* begin, const KeyName* end, const QString& key) {
  for (const KeyName* k = begin; k != end; ++k) {
    if (key == QLatin1String(k->name)) return k;
  }
  return nullptr;
}

// Upper-cased with every blank removed: "page down" -> "PAGEDOWN".
QString key_name(const QString& part) {
  QString out;
  for (const QChar c : part.toUpper()) {
    if (!is_blank(QString(c))) out.append(c);
  }
  return out;
}

struct Trigger {
  int code;
  QString label;
};

// A letter or digit is its own key code, so "K" gives 75; "F8" gives 111 + 8 = 119. A lone "F" is
// taken as the letter before the function-key test.
std::optional<Trigger> lookup_trigger(const QString& key) {
  if (key.size() == 1) {
    const QChar c = key.at(0);
    if (c >= u'A' && c <= u'Z') return Trigger{c.unicode(), QString(c)};
    if (c >= u'0' && c <= u'9') return Trigger{c.unicode(), QString(c)};
  }
  if (const KeyName* k = find_name(std::begin(kSpecialKeys), std::end(kSpecialKeys), key))
    return Trigger{k->code, QString::fromLatin1(k->label)};
  if (key.size() >= 2 && key.at(0) == u'F') {
    bool ok = false;
    const int n = key.mid(1).toInt(&ok);
    // Digits only: "F+8" or "F 8" never reach here, "F08" is not a key name.
    if (ok && n >= 1 && n <= 24 && key.mid(1) == QString::number(n))
      return Trigger{111 + n, QStringLiteral("F%1").arg(n)};
  }
  return std::nullopt;
}

}  // namespace

ParsedHotkey parse_hotkey(const QString& text) {
  QString raw = py_strip(text);
  if (raw.isEmpty()) throw HotkeyParseError("empty hotkey");
  raw.replace(QChar(0xFF0B), QLatin1Char('+'));
  QStringList parts;
  for (const QString& p : raw.split(QLatin1Char('+'))) {
    const QString trimmed = py_strip(p);
    // Empty parts are dropped, so "Ctrl++K" reads as "Ctrl+K" and a lone "+" ends as an empty
    // hotkey.
    if (!trimmed.isEmpty()) parts.append(trimmed);
  }
  if (parts.isEmpty()) throw HotkeyParseError("empty hotkey");
  // Counted before repeats are merged: "Ctrl+Control+Alt+K" has four parts and is refused.
  if (parts.size() > 3) throw HotkeyParseError("too many keys");

  int modifiers = 0;
  QStringList labels;
  std::optional<Trigger> trigger;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const QString& part = parts.at(i);
    const QString key = key_name(part);
    const bool last = i == parts.size() - 1;
    // The last part is never tried as a modifier, so "Ctrl+Alt" fails with "unsupported key: Alt".
    // Thus the loop either throws or leaves a trigger set for the code after it.
    if (!last) {
      if (const KeyName* m = find_name(std::begin(kModifierAliases), std::end(kModifierAliases), key)) {
        const QString label = QString::fromLatin1(m->label);
        if (!labels.contains(label)) {
          labels.append(label);
          modifiers |= m->code;
        }
        continue;
      }
    }
    // Catches "A+K", and "K+Ctrl" as well, since its last part arrives with a trigger already set.
    if (trigger) throw HotkeyParseError("only one non-modifier key is supported");
    trigger = lookup_trigger(key);
    if (!trigger) throw HotkeyParseError(("unsupported key: " + part).toStdString());
  }
  labels.append(trigger->label);
  return ParsedHotkey{modifiers, trigger->code, labels.join(QLatin1Char('+'))};
}

GlobalHotkeyManager::GlobalHotkeyManager(QObject* parent) : QObject(parent) {
  // Wraps a press as the message handle_native_hotkey expects, so it passes the same check and
  // signal as any other message.
  grab_ = create_global_hotkey_grab(
      [this] { handle_native_hotkey(NativeHotkeyMessage{WM_HOTKEY, static_cast<quintptr>(HOTKEY_ID_TOGGLE)}); });
}

GlobalHotkeyManager::~GlobalHotkeyManager() { unregister(); }

std::pair<bool, QString> GlobalHotkeyManager::register_hotkey(quintptr window, const QString& text) {
  const ParsedHotkey parsed = parse_hotkey(text);
  unregister();
  // On refusal registered_ and hwnd_ keep the cleared values unregister() just gave them.
  if (!grab_->grab(parsed.modifiers, parsed.vk)) return {false, parsed.normalized};
  registered_ = true;
  hwnd_ = window;
  return {true, parsed.normalized};
}

void GlobalHotkeyManager::unregister() {
  // The grab is released whatever the stored window: it is held on the root window, not on it.
  if (grab_) grab_->release();
  registered_ = false;
  hwnd_ = 0;
}

bool GlobalHotkeyManager::handle_native_hotkey(const NativeHotkeyMessage& message) {
  if (message.message != WM_HOTKEY) return false;
  if (message.wParam != static_cast<quintptr>(HOTKEY_ID_TOGGLE)) return false;
  emit activated();
  return true;
}

}  // namespace varnok
