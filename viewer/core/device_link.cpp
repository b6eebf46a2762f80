/*
 * Starts the agent through the remote API, keeps the stream it returns, and passes framed messages
 * over it. open has to obtain a stream before send or receive has an effect, and close gives it up
 * again. sendCode and sendPacket both go through send. Failed transfers are not returned to the
 * caller but set broken, which stays set until open next obtains a stream.
 */
#include "viewer/core/device_link.h"

#include <chrono>

#include "protocol/command_packet.h"
#include "protocol/limits.h"
#include "protocol/message_framing.h"
#include "rapi/rapi_results.h"

const wchar_t* const AGENT_LIBRARY_PATH = L"\\Windows\\tidewell_a.dll";
const wchar_t* const AGENT_EXPORT_NAME = L"Tidewell";

// The unused parameter is there to match the signature of DeviceLink::nowMs.
uint64_t SteadyClockMs(void*) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

namespace {

// The deadline for a message starting now, or null without a time limit.
const MessageDeadline* deadlineFromNow(const DeviceLink& link, MessageDeadline* storage) {
  if (link.timeLimitMs == 0) return nullptr;
  *storage = MessageDeadline{link.nowMs, link.clockContext,
                             link.nowMs(link.clockContext) + link.timeLimitMs};
  // The storage belongs to the caller, so the pointer stays valid for the whole transfer.
  return storage;
}

}  // namespace

int32_t DeviceLink::open() {
  uint32_t outputSize = 0;
  uint8_t* output = nullptr;
  IRAPIStream* obtained = nullptr;
  const int32_t result = invoke(AGENT_LIBRARY_PATH, AGENT_EXPORT_NAME, 0, nullptr, &outputSize,
                                &output, &obtained, 0);
  // The output buffer is not used, but it is released before the early return so that a failed
  // invoke does not leak it.
  if (output != nullptr) freeBuffer(output);
  // Returning here leaves stream and broken as they were.
  if (obtained == nullptr) return RapiInvokeFailed(result) ? result : RAPI_E_FAIL;
  stream = obtained;
  broken = false;
  return result;
}

void DeviceLink::send(const uint8_t* body, uint32_t length) {
  if (stream == nullptr) return;
  MessageDeadline deadline;
  if (WriteMessage(stream, body, length, deadlineFromNow(*this, &deadline)) < 0) broken = true;
}

void DeviceLink::sendCode(uint8_t code) { send(&code, 1); }

void DeviceLink::sendPacket(const CommandPacket& packet) {
  uint8_t bytes[COMMAND_PACKET_SIZE];
  // Serialized field by field, because the struct in memory may contain padding that must not
  // reach the wire.
  SerializeCommandPacket(packet, bytes);
  send(bytes, COMMAND_PACKET_SIZE);
}

void DeviceLink::receive(uint8_t* buffer, uint32_t* length, uint32_t* announced) {
  if (stream == nullptr) return;
  uint32_t bodyLength = 0;
  MessageDeadline deadline;
  const int32_t read =
      ReadMessage(stream, buffer, REPLY_BUFFER_SIZE, &bodyLength, deadlineFromNow(*this, &deadline));
  if (read < 0) broken = true;
  // A failure after the prefix still reports the announced length, so a caller can tell an
  // oversized reply from one that never began.
  if (announced != nullptr) *announced = read == MESSAGE_PREFIX_FAILED ? 0 : bodyLength;
  *length = read == MESSAGE_OK && bodyLength <= RECEIVE_LIMIT ? bodyLength : 0;
}

void DeviceLink::close() {
  if (stream == nullptr) return;
  // The quit message needs the stream, so it goes out before Release; if the write fails, the
  // stream is released all the same.
  sendCode(CMD_QUIT);
  stream->Release();
  stream = nullptr;
}
