#pragma once
// A viewer core wired to a fake clock, an effects log and an in-memory link,
// for the input and recorder tests.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/byte_order.h"
#include "protocol/command_packet.h"
#include "tests/support/memory_stream.h"
#include "viewer/core/block.h"
#include "viewer/core/device_link.h"
#include "viewer/core/input_forwarding.h"
#include "viewer/core/recorder.h"
#include "viewer/core/view_state.h"
#include "viewer/core/viewer_effects.h"

struct FakeViewer {
  MemoryStreamPair pair = CreateMemoryStreamPair();
  DeviceLink link;
  ViewState view;
  RecorderState recorder;
  ViewerEffects effects;
  InputTracking tracking;
  InputContext input;
  uint32_t now = 1000;
  // The effects asked for, in the order they happened: "beep", "close",
  // "keydown 193", "keyup 193", "stop playback".
  std::vector<std::string> log;

  FakeViewer() {
    link.stream = pair.first;
    view.toolbarHeight = 28;
    recorder.records = BlockAllocate(RECORD_BUFFER_BYTES);
    effects.context = this;
    effects.link = &link;
    effects.tickCount = [](void* c) { return self(c)->now; };
    effects.beep = [](void* c) { self(c)->log.push_back("beep"); };
    effects.close = [](void* c) { self(c)->log.push_back("close"); };
    effects.postKeyDown = [](void* c, uint32_t k) {
      self(c)->log.push_back("keydown " + std::to_string(k));
    };
    effects.postKeyUp = [](void* c, uint32_t k) {
      self(c)->log.push_back("keyup " + std::to_string(k));
    };
    effects.stopPlayback = [](void* c) { self(c)->log.push_back("stop playback"); };
    input.view = &view;
    input.recorder = &recorder;
    input.effects = &effects;
    input.tracking = &tracking;
  }
  ~FakeViewer() {
    link.stream = nullptr;
    pair.first->Release();
    pair.second->Release();
    BlockRelease(recorder.records);
  }
  FakeViewer(const FakeViewer&) = delete;
  FakeViewer& operator=(const FakeViewer&) = delete;

  static FakeViewer* self(void* context) { return static_cast<FakeViewer*>(context); }

  // Every message sent so far, which must all be 9-byte packets.
  std::vector<CommandPacket> sent() const {
    const std::vector<uint8_t> bytes = MemoryStreamWritten(pair.first);
    std::vector<CommandPacket> packets;
    for (size_t at = 0; at + 13 <= bytes.size(); at += 13) {
      if (readU32le(&bytes[at]) != 9) return {};  // not a 9-byte message: fail the comparison
      packets.push_back(ParseCommandPacket(&bytes[at + 4]));
    }
    return packets;
  }
  size_t sentBytes() const { return MemoryStreamWritten(pair.first).size(); }

  // A pointer event at client point (x, y) with `held` held.
  static PointerEvent at(int32_t x, int32_t y, PointerState held = NOTHING_HELD) {
    return PointerEvent{x, y, held};
  }
  static PointerEvent held(PointerEvent event, PointerState state) {
    event.held = state;
    return event;
  }
  // A key event as the window gets it, from its key data (repeat count, scan
  // code and flags in their wire layout).
  static KeyEvent key(bool down, uint32_t key, uint32_t data) {
    return KeyEventOfData(key, down, data);
  }
};

inline bool operator==(const CommandPacket& a, const CommandPacket& b) {
  return a.code == b.code && a.param == b.param && a.data == b.data;
}

inline std::ostream& operator<<(std::ostream& out, const CommandPacket& p) {
  return out << "{code " << int(p.code) << ", param 0x" << std::hex << p.param << ", data 0x"
             << p.data << std::dec << "}";
}
