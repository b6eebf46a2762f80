#include "viewer/core/device_link.h"

#include "protocol/byte_order.h"
#include "protocol/command_packet.h"
#include "protocol/limits.h"

const wchar_t* const AGENT_LIBRARY_PATH = L"\\Windows\\tidewell_a.dll";
const wchar_t* const AGENT_EXPORT_NAME = L"Tidewell";

namespace {

// Positive Win32 errors that would otherwise pass for success.
bool isInvokeFailureCode(int32_t outcome) {
  return outcome == RAPI_ERROR_FILE_NOT_FOUND || outcome == RAPI_ERROR_CALL_NOT_IMPLEMENTED ||
         outcome == RAPI_ERROR_EXCEPTION_IN_SERVICE;
}

}  // namespace

int32_t DeviceLink::open() {
  uint32_t outputSize = 0;
  uint8_t* output = nullptr;
  IRAPIStream* obtained = nullptr;
  const int32_t result = invoke(AGENT_LIBRARY_PATH, AGENT_EXPORT_NAME, 0, nullptr, &outputSize,
                                &output, &obtained, 0);
  if (output != nullptr) CeRapiFreeBuffer(output);
  if (obtained != nullptr) {
    stream = obtained;
    broken = false;
  }
  const int32_t outcome = obtained == nullptr ? -1 : result;
  if (isInvokeFailureCode(outcome)) return 0;
  return outcome >= 0 ? 1 : 0;
}

void DeviceLink::send(const uint8_t* body, uint32_t length) {
  if (stream == nullptr) return;
  uint8_t prefix[LENGTH_PREFIX_SIZE];
  writeU32le(prefix, length);
  uint32_t written = 0;
  if (stream->Write(prefix, LENGTH_PREFIX_SIZE, &written) < 0) broken = true;
  if (stream->Write(body, length, &written) < 0) broken = true;
}

void DeviceLink::sendCode(uint8_t code) { send(&code, 1); }

void DeviceLink::sendPacket(const CommandPacket& packet) {
  uint8_t bytes[COMMAND_PACKET_SIZE];
  SerializeCommandPacket(packet, bytes);
  send(bytes, COMMAND_PACKET_SIZE);
}

void DeviceLink::receive(uint8_t* buffer, uint32_t* length, uint32_t* announced) {
  if (stream == nullptr) return;
  *length = 0;
  if (announced != nullptr) *announced = 0;
  uint8_t prefix[LENGTH_PREFIX_SIZE];
  uint32_t got = 0;
  if (stream->Read(prefix, LENGTH_PREFIX_SIZE, &got) < 0) {
    broken = true;
    return;
  }
  uint32_t remaining = readU32le(prefix);
  const uint32_t bodyLength = remaining;
  if (announced != nullptr) *announced = bodyLength;
  // Read in pieces no larger than the buffer; what does not fit is dropped,
  // so the next message still starts in step.
  while (remaining > 0) {
    const uint32_t piece = remaining < REPLY_BUFFER_SIZE ? remaining : REPLY_BUFFER_SIZE;
    if (stream->Read(buffer, piece, &got) < 0) {
      broken = true;
      return;
    }
    remaining -= piece;
  }
  if (bodyLength > RECEIVE_LIMIT) return;
  *length = bodyLength;
}

void DeviceLink::close() {
  if (stream == nullptr) return;
  sendCode(CMD_QUIT);
  stream->Release();
  stream = nullptr;
}
