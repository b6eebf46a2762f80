/*
 * Keeps packets as 16-byte records in one buffer and replays them against a start tick. Starting a
 * recording or a playback resets startTick and count, so both modes share the buffer and either
 * start gives up what it held. Playback goes through nextRecord, which gives null unless the mode
 * is Playing and a record is left; the sending loop and the timer wait both rest on that answer.
 */
#include "viewer/core/recorder.h"

#include <cstring>

#include "protocol/byte_order.h"

void SerializeRecordedEvent(const RecordedEvent& event, uint8_t out[RECORD_SIZE]) {
  SerializeCommandPacket(event.packet, out);
  std::memcpy(out + COMMAND_PACKET_SIZE, event.reserved, sizeof(event.reserved));
  writeU32le(out + RECORD_ELAPSED_OFFSET, event.elapsedMs);
}

RecordedEvent ParseRecordedEvent(const uint8_t bytes[RECORD_SIZE]) {
  RecordedEvent event;
  event.packet = ParseCommandPacket(bytes);
  std::memcpy(event.reserved, bytes + COMMAND_PACKET_SIZE, sizeof(event.reserved));
  event.elapsedMs = readU32le(bytes + RECORD_ELAPSED_OFFSET);
  return event;
}

void appendRecord(RecorderState& state, const CommandPacket& packet, uint32_t nowTick) {
  if (state.records == nullptr || state.count < 0 || state.count >= RECORD_CAPACITY) return;
  uint8_t* record = state.records + static_cast<uint32_t>(state.count) * RECORD_SIZE;
  SerializeCommandPacket(packet, record);
  // Reserved: zero, also where a played file left something else in the buffer.
  std::memset(record + COMMAND_PACKET_SIZE, 0, RECORD_ELAPSED_OFFSET - COMMAND_PACKET_SIZE);
  // Unsigned subtraction stays right across a wrap: start 0xFFFFFFF0 and now 0x10 give 32 ms.
  writeU32le(record + RECORD_ELAPSED_OFFSET, nowTick - state.startTick);
  ++state.count;
}

namespace {

const uint8_t* nextRecord(const RecorderState& state) {
  if (state.sessionMode != RecorderMode::Playing || state.records == nullptr) return nullptr;
  if (state.playPosition < 0 || state.playPosition >= state.count) return nullptr;
  return state.records + static_cast<uint32_t>(state.playPosition) * RECORD_SIZE;
}

}  // namespace

void playbackStep(RecorderState& state, const ViewerEffects& effects) {
  const uint32_t elapsed = EffectTickCount(effects) - state.startTick;
  // Every due time is measured from startTick: a late step sends all that
  // fell due meanwhile, and the error never adds up over the recording.
  for (const uint8_t* record = nextRecord(state);
       record != nullptr && elapsed >= readU32le(record + RECORD_ELAPSED_OFFSET);
       record = nextRecord(state)) {
    // The position moves on before the callbacks run and also when there is no link, so without
    // one the records are passed over at their times. The loop asks nextRecord again afterwards,
    // so a callback that changes the mode ends it.
    ++state.playPosition;
    if (effects.link != nullptr) {
      effects.link->send(record, COMMAND_PACKET_SIZE);
      EffectInputSent(effects);
    }
    if (state.playPosition == state.count && effects.stopPlayback != nullptr) {
      effects.stopPlayback(effects.context);
    }
  }
}

uint32_t playbackWaitMs(const RecorderState& state, uint32_t nowTick) {
  const uint8_t* record = nextRecord(state);
  if (record == nullptr) return PLAYBACK_TICK_MS;
  const uint32_t elapsed = nowTick - state.startTick;
  const uint32_t due = readU32le(record + RECORD_ELAPSED_OFFSET);
  if (elapsed >= due) return 0;
  // With a record due at 1000 ms, an elapsed time of 980 waits 20 and one of 900 waits 55.
  return due - elapsed < PLAYBACK_TICK_MS ? due - elapsed : PLAYBACK_TICK_MS;
}

void startRecording(RecorderState& state, uint32_t nowTick) {
  state.startTick = nowTick;
  state.count = 0;
  state.sessionMode = RecorderMode::Recording;
}

bool startPlayback(RecorderState& state, const uint8_t* recording, uint32_t size,
                   uint32_t nowTick) {
  if (state.records == nullptr || size % RECORD_SIZE != 0 || size > RECORD_BUFFER_BYTES) {
    return false;
  }
  // memmove allows `recording` to overlap the buffer, and the size test keeps a null pointer from
  // an empty recording out of the call.
  if (size > 0) std::memmove(state.records, recording, size);
  state.count = static_cast<int32_t>(size / RECORD_SIZE);
  state.playPosition = 0;
  state.startTick = nowTick;
  state.sessionMode = RecorderMode::Playing;
  return true;
}

bool stopSession(RecorderState& state) {
  // Read before the mode is overwritten, or the answer would be lost.
  const bool wasRecording = state.sessionMode == RecorderMode::Recording;
  state.sessionMode = RecorderMode::Stopped;
  return wasRecording;
}

bool mustOfferSave(const RecorderState& state) {
  return state.sessionMode == RecorderMode::Recording;
}

uint32_t recordedBytes(const RecorderState& state) {
  if (state.count <= 0) return 0;
  const int32_t count = state.count < RECORD_CAPACITY ? state.count : RECORD_CAPACITY;
  return static_cast<uint32_t>(count) * RECORD_SIZE;
}
