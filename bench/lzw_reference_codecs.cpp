/*
 * Runs libtiff and giflib over byte vectors, so no disk access enters a measurement. For TIFF,
 * OpenTiff hands libtiff a MemoryFile and the Memory callbacks, and that object must stay at its
 * address until TIFFClose; for GIF, GifWrite and GifRead reach their vector through UserData. Both
 * encoders return the bytes only after closing, since closing writes the last parts of the file.
 * The two wrap functions put an already compressed stream into a container without encoding it
 * again.
 */
#include "bench/lzw_reference_codecs.h"

#include <gif_lib.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace {

struct MemoryFile {
  std::vector<uint8_t> data;
  uint64_t position = 0;
};

tmsize_t MemoryRead(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryFile& file = *static_cast<MemoryFile*>(handle);
  // A position past the end, which MemorySeek permits, reads as 0 bytes instead of wrapping the
  // subtraction.
  const uint64_t available = file.position < file.data.size() ? file.data.size() - file.position : 0;
  const uint64_t n = std::min<uint64_t>(available, static_cast<uint64_t>(size));
  std::memcpy(buffer, file.data.data() + file.position, n);
  file.position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t MemoryWrite(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryFile& file = *static_cast<MemoryFile*>(handle);
  // The vector grows only when the write passes its end, so libtiff can go back and patch the
  // header's directory offset in place.
  const uint64_t end = file.position + static_cast<uint64_t>(size);
  if (end > file.data.size()) file.data.resize(end);
  std::memcpy(file.data.data() + file.position, buffer, static_cast<size_t>(size));
  file.position = end;
  return size;
}

toff_t MemorySeek(thandle_t handle, toff_t offset, int whence) {
  MemoryFile& file = *static_cast<MemoryFile*>(handle);
  if (whence == SEEK_SET)
    file.position = offset;
  else if (whence == SEEK_CUR)
    file.position += offset;
  else
    file.position = file.data.size() + offset;
  return file.position;
}

// Nothing to release: the MemoryFile belongs to the caller, and the encoders still read its data
// after TIFFClose.
int MemoryClose(thandle_t) { return 0; }
toff_t MemorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->data.size(); }

// Lends out the vector's own storage, so the pointer holds only as long as data is not resized.
int MemoryMap(thandle_t handle, void** base, toff_t* size) {
  MemoryFile& file = *static_cast<MemoryFile*>(handle);
  *base = file.data.data();
  *size = file.data.size();
  return 1;
}

void MemoryUnmap(thandle_t, void*, toff_t) {}

void QuietTiff(const char*, const char*, va_list) {}

TIFF* OpenTiff(MemoryFile& file, const char* mode) {
  // These handlers are process-wide in libtiff; with them silenced, return values are the only
  // sign of an error.
  TIFFSetErrorHandler(QuietTiff);
  TIFFSetWarningHandler(QuietTiff);
  return TIFFClientOpen("memory", mode, &file, MemoryRead, MemoryWrite, MemorySeek, MemoryClose, MemorySize, MemoryMap,
                        MemoryUnmap);
}

void SetStripTags(TIFF* tiff, int32_t width, int32_t height) {
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // One strip spans the whole image, so strip 0 is the only one the encode and decode calls have
  // to name.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
}

}  // namespace

struct TiffReader {
  MemoryFile file;
  TIFF* tiff = nullptr;
};

std::vector<uint8_t> TiffEncode(const uint8_t* rows, int32_t width, int32_t height) {
  MemoryFile file;
  file.data.reserve(static_cast<size_t>(width) * height + 4096);
  TIFF* tiff = OpenTiff(file, "w");
  if (tiff == nullptr) return {};
  SetStripTags(tiff, width, height);
  const tmsize_t size = static_cast<tmsize_t>(width) * height;
  const bool ok = TIFFWriteEncodedStrip(tiff, 0, const_cast<uint8_t*>(rows), size) == size;
  TIFFClose(tiff);
  return ok ? file.data : std::vector<uint8_t>{};
}

// The reader keeps its own copy of the bytes and lives on the heap, so the address given to
// libtiff stays valid until the caller passes it to TiffClose.
TiffReader* TiffOpen(const std::vector<uint8_t>& file) {
  TiffReader* reader = new TiffReader;
  reader->file.data = file;
  reader->tiff = OpenTiff(reader->file, "r");  // mapped: libtiff decodes straight from the bytes
  if (reader->tiff == nullptr) {
    delete reader;
    return nullptr;
  }
  return reader;
}

bool TiffDecode(TiffReader* reader, uint8_t* rows, int64_t size) {
  return TIFFReadEncodedStrip(reader->tiff, 0, rows, static_cast<tmsize_t>(size)) == size;
}

void TiffClose(TiffReader* reader) {
  if (reader == nullptr) return;
  // libtiff still calls back into reader->file while closing, so the reader may be deleted only
  // afterwards.
  TIFFClose(reader->tiff);
  delete reader;
}

std::vector<uint8_t> TiffWrapStream(const std::vector<uint8_t>& stream, int32_t width, int32_t height) {
  MemoryFile file;
  TIFF* tiff = OpenTiff(file, "w");
  if (tiff == nullptr) return {};
  SetStripTags(tiff, width, height);
  const tmsize_t size = static_cast<tmsize_t>(stream.size());
  const bool ok = TIFFWriteRawStrip(tiff, 0, const_cast<uint8_t*>(stream.data()), size) == size;
  TIFFClose(tiff);
  return ok ? file.data : std::vector<uint8_t>{};
}

namespace {

int GifWrite(GifFileType* gif, const GifByteType* bytes, int size) {
  std::vector<uint8_t>& out = *static_cast<std::vector<uint8_t>*>(gif->UserData);
  out.insert(out.end(), bytes, bytes + size);
  return size;
}

struct GifInput {
  const std::vector<uint8_t>* file;
  size_t position;
};

int GifRead(GifFileType* gif, GifByteType* bytes, int size) {
  GifInput& in = *static_cast<GifInput*>(gif->UserData);
  // position grows by no more than what remains, so it cannot pass the size and this subtraction
  // cannot wrap.
  const size_t n = std::min(static_cast<size_t>(size), in.file->size() - in.position);
  std::memcpy(bytes, in.file->data() + in.position, n);
  in.position += n;
  return static_cast<int>(n);
}

// The colours only need to exist, because pixels go in and come out as indices; 16 entries make it
// a 4-bit image. The caller frees the map.
ColorMapObject* SixteenColours() {
  GifColorType colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = {static_cast<GifByteType>(i * 17), static_cast<GifByteType>(i * 17), 0};
  return GifMakeMapObject(16, colours);
}

}  // namespace

std::vector<uint8_t> GifEncode(const uint8_t* pixels, int32_t width, int32_t height) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(width) * height / 2 + 1024);
  int error = 0;
  GifFileType* gif = EGifOpen(&out, GifWrite, &error);
  if (gif == nullptr) return {};
  ColorMapObject* map = SixteenColours();
  bool ok = EGifPutScreenDesc(gif, width, height, 4, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK &&
            EGifPutLine(gif, const_cast<GifPixelType*>(pixels), width * height) == GIF_OK;
  // The close stands left of && so that it also runs after a failed step and releases gif.
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  GifFreeMapObject(map);
  return ok ? out : std::vector<uint8_t>{};
}

bool GifDecode(const std::vector<uint8_t>& file, uint8_t* pixels, int32_t width, int32_t height) {
  GifInput in{&file, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&in, GifRead, &error);
  if (gif == nullptr) return false;
  GifRecordType type;
  // The size check comes before DGifGetLine because pixels has room for width * height only. A
  // file whose first record is not an image, such as an extension, is refused.
  bool ok = DGifGetRecordType(gif, &type) == GIF_OK && type == IMAGE_DESC_RECORD_TYPE &&
            DGifGetImageDesc(gif) == GIF_OK && gif->Image.Width == width && gif->Image.Height == height &&
            DGifGetLine(gif, pixels, width * height) == GIF_OK;
  DGifCloseFile(gif, &error);
  return ok;
}

std::vector<uint8_t> GifWrapStream(const std::vector<uint8_t>& stream, int32_t width, int32_t height) {
  // Header, screen descriptor with a 16-colour global map, image descriptor.
  std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  auto put16 = [&out](int32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  put16(width);
  put16(height);
  out.insert(out.end(), {0xB3, 0, 0});  // global map of 2^(3+1) colours, 4-bit colour resolution
  for (int i = 0; i < 16; ++i) out.insert(out.end(), {static_cast<uint8_t>(i * 17), static_cast<uint8_t>(i * 17), 0});
  out.push_back(0x2C);
  put16(0);
  put16(0);
  put16(width);
  put16(height);
  out.push_back(0);
  // The stream must have its two leading bytes. The second is taken as the minimum code size plus
  // one, so 5 is written as 4.
  out.push_back(static_cast<uint8_t>(stream[1] - 1));  // the LZW minimum code size
  // A sub-block's length is a single byte, hence at most 255: 600 bytes of codes become blocks of
  // 255, 255 and 90. The 0 pushed after the loop ends the chain.
  for (size_t i = 2; i < stream.size(); i += 255) {
    const size_t n = std::min<size_t>(255, stream.size() - i);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(i),
               stream.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  out.push_back(0);
  out.push_back(0x3B);
  return out;
}
