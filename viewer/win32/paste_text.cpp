#include "viewer/win32/paste_text.h"

#include <string>
#include <vector>

#include "viewer/core/typed_text.h"

namespace {

// One packet every 20 ms: a key is down 20 ms, as when kestrane-cli types.
constexpr UINT PASTE_TICK_MS = 20;
constexpr wchar_t CAPTION[] = L"KESTRANE";

std::wstring Wide(const std::string& utf8) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         nullptr, 0);
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
  }
  return wide;
}

std::string Utf8(const wchar_t* wide, size_t length) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0,
                                        nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), &utf8[0], bytes, nullptr,
                        nullptr);
  }
  return utf8;
}

// The clipboard's text as UTF-8; false (and *problem) when it holds none or too much.
bool ClipboardText(HWND window, std::string* text, std::string* problem) {
  if (!OpenClipboard(window)) {
    *problem = "The clipboard is in use by another program; try again.";
    return false;
  }
  bool found = false;
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  const wchar_t* wide = data != nullptr ? static_cast<const wchar_t*>(GlobalLock(data)) : nullptr;
  if (wide != nullptr) {
    const size_t room = GlobalSize(data) / sizeof(wchar_t);
    size_t length = 0;
    while (length < room && wide[length] != L'\0') ++length;
    // Longer text would be refused by the typing rule anyway: no need to convert it.
    if (length > TYPED_TEXT_LIMIT) {
      *problem = "The clipboard holds " + std::to_string(length) + " characters; at most " +
                 std::to_string(TYPED_TEXT_LIMIT) + " can be pasted.";
    } else {
      *text = Utf8(wide, length);
      found = true;
    }
    GlobalUnlock(data);
  } else {
    *problem = "The clipboard holds no text.";
  }
  CloseClipboard();
  return found;
}

// A press made while no link exists is not counted as sent.
void Send(const InputContext& input, const CommandPacket& packet) {
  emitPacket(input, packet);
  if (input.tracking != nullptr) {
    markKey(*input.tracking, packet.param, packet.code == CMD_KEY_DOWN && LinkIsLive(input));
  }
}

// A paste cut short must not leave shift down on the handheld.
void StopPaste(HWND window, PasteState& paste, const InputContext& input) {
  KillTimer(window, PASTE_TIMER);
  for (size_t i = paste.next; i < paste.packets.size(); ++i) {
    const CommandPacket& packet = paste.packets[i];
    const bool releasesHeld = packet.code == CMD_KEY_UP && input.tracking != nullptr &&
                              keyWasDown(*input.tracking, packet.param);
    if (releasesHeld) Send(input, packet);
  }
  paste = PasteState();
}

}  // namespace

void AddPasteTextCommand(HWND window) {
  HMENU menu = GetSystemMenu(window, FALSE);
  if (menu == nullptr) return;
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(menu, MF_STRING, PASTE_TEXT_COMMAND, PASTE_TEXT_MENU_ITEM);
}

void OnPasteTextCommand(HWND window, PasteState& paste, const InputContext& input) {
  StopPaste(window, paste, input);
  std::string text, problem;
  std::vector<TypedKey> keys;
  if (!ClipboardText(window, &text, &problem) || !KeysForText(text, &keys, &problem)) {
    if (problem.rfind("cannot type", 0) == 0) problem = "Nothing was pasted: " + problem + ".";
    MessageBoxW(window, Wide(problem).c_str(), CAPTION, MB_OK | MB_ICONINFORMATION);
    return;
  }
  for (const TypedKey& key : keys) {
    CommandPacket packets[4];
    const int32_t count = TypedKeyPackets(key, packets);
    paste.packets.insert(paste.packets.end(), packets, packets + count);
  }
  if (!paste.packets.empty()) SetTimer(window, PASTE_TIMER, PASTE_TICK_MS, nullptr);
}

void OnPasteTimer(HWND window, PasteState& paste, const InputContext& input) {
  // The rest of a paste cut by a lost link would go to the next session,
  // starting with releases of keys it never saw pressed.
  if (!LinkIsLive(input)) {
    StopPaste(window, paste, input);
    return;
  }
  if (paste.next < paste.packets.size()) Send(input, paste.packets[paste.next++]);
  if (paste.next >= paste.packets.size()) {
    KillTimer(window, PASTE_TIMER);
    paste = PasteState();
  }
}
