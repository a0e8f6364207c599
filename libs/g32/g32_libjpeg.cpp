/*
 * Lets libjpeg read from and write to a TG32Stream and turns its fatal errors into a jump back to
 * the caller. A caller copies the prepared error manager with InitJPEGErrorMgr, calls setjmp on
 * its Jump, creates the library object and then attaches a source or destination. From there the
 * library drives the callbacks, which refill or empty a buffer kept in the library's own memory
 * pool. Failures pass through ErrorExit, which translates the library's code to the numbering that
 * JPEGErrorText uses.
 */
#include "libs/g32/g32_libjpeg.h"

// clang-format off
#include <jerror.h>
// clang-format on

#include <cstring>

namespace g32 {

namespace {

// The library requires that this callback does not return. The code is stored before the jump, so
// the caller can read Error.MessageCode once setjmp returns 1. The cast needs Pub to lie at the
// start of TG32JPEGErrorMgr, because Info->err points to Pub.
[[noreturn]] void ErrorExit(j_common_ptr Info) {
  auto* mgr = reinterpret_cast<TG32JPEGErrorMgr*>(Info->err);
  mgr->Error.MessageCode = JPEGMessageCode(Info->err->msg_code);
  std::longjmp(mgr->Jump, 1);
}

// Replaces the standard callback that counts warnings, so num_warnings stays 0 and damaged data
// that the library can work around raises no error.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}
void FormatMessage(j_common_ptr, char* Buffer) { Buffer[0] = 0; }

void ResetErrorMgr(j_common_ptr Info) {
  Info->err->num_warnings = 0;
  Info->err->msg_code = 0;
}

// Prepared once and copied for each use. jpeg_std_error must run first: it fills the whole
// manager, and the assignments after it replace five of its callbacks.
struct TTemplate {
  TTemplate() {
    jpeg_std_error(&Mgr.Pub);
    Mgr.Pub.error_exit = ErrorExit;
    Mgr.Pub.emit_message = EmitMessage;
    Mgr.Pub.output_message = OutputMessage;
    Mgr.Pub.format_message = FormatMessage;
    Mgr.Pub.reset_error_mgr = ResetErrorMgr;
  }
  TG32JPEGErrorMgr Mgr{};
} errorTemplate;

// Indexed by the results of JPEGMessageCode, so the order here and the numbers there must change
// together. Entry 0 serves unknown codes.
const char* const MessageTexts[73] = {
    "Unknown error",
    "Sorry, there are legal restrictions on arithmetic coding",
    "ALIGN_TYPE is wrong, please fix",
    "MAX_ALLOC_CHUNK is wrong, please fix",
    "Bogus buffer control mode",
    "Invalid component ID in SOS",
    "DCT coefficient out of range",
    "IDCT output block size %d not supported",
    "Bogus Huffman table definition",
    "Bogus input colorspace",
    "Bogus JPEG colorspace",
    "Bogus marker length",
    "Wrong JPEG library version",
    "Sampling factors too large for interleaved scan",
    "Invalid memory pool code",
    "Unsupported JPEG data precision",
    "Invalid progressive parameters",
    "Invalid progressive parameters at scan script entry",
    "Bogus sampling factors",
    "Invalid scan script",
    "Improper call to JPEG library",
    "JPEG parameter struct mismatch",
    "Bogus virtual array access",
    "Buffer passed to JPEG library is too small",
    "Suspension not allowed here",
    "CCIR601 sampling not implemented yet",
    "Too many color components",
    "Unsupported color conversion request",
    "Bogus DAC index",
    "Bogus DAC value",
    "Bogus DHT index",
    "Bogus DQT index",
    "Empty JPEG image (DNL not supported)",
    "Read from EMS failed",
    "Write to EMS failed",
    "Didn't expect more than one scan",
    "Input file read error",
    "Output file write error",
    "Fractional sampling not implemented yet",
    "Huffman code size table overflow",
    "Missing Huffman code table entry",
    "Image dimension is too large",
    "Empty input file",
    "Premature end of input file",
    "Cannot transcode due to multiple use of quantization table",
    "Scan script does not transmit all data",
    "Invalid color quantization mode change",
    "Not implemented yet",
    "Requested feature was omitted at compile time",
    "Backing store not supported",
    "Undefinied Huffman table",
    "JPEG datastream contains no image",
    "Undefined quantization table",
    "Not a JPEG file",
    "Insufficient memory",
    "Cannot quantize",
    "Cannot quantize, too many colors",
    "Cannot quantize too few colors",
    "Invalid JPEG file structure: duplicate SOF markers",
    "Invalid JPEG file structure: missing SOS marker",
    "Unsupported JPEG process",
    "Invalid JPEG file structure: duplicate SOI markers",
    "Invalid JPEG file structure: SOS before SOF",
    "Failed to create temporary file",
    "Read failed on temporary file",
    "Seek failed on temporary file",
    "Write failed on temporary file",
    "Application transferred too few scanlines",
    "Unsupported marker type",
    "Virtual array controller messed up",
    "Image too wide for this implementation",
    "Read from XMS failed",
    "Write to XMS failed",
};

// Source manager: the stream's bytes through a buffer; at the end of the
// data a fake end-of-image marker, as the library expects. A stream that
// lies in memory is handed over whole instead, once, without a copy. The
// library's fast Huffman decoding needs a few KiB of data ahead in the
// buffer, which is also why the buffer is large.
struct TSource {
  // Must stay the first member: the library keeps a pointer to Pub, and the callbacks cast it back
  // to TSource.
  jpeg_source_mgr Pub;
  TG32Stream* Stream;
  TG32BufferStream* InMemory;  // until its bytes were handed over
  // True until the first bytes arrive; tells an empty input from one that ends early.
  bool StartOfFile;
  JOCTET Buffer[65536];
};

// Clearing InMemory first makes this a single attempt; later refills go to the stream's Read. With
// 1000 bytes and position 200, the library gets 800 bytes in place, so that memory must stay valid
// and unchanged while decoding. Moving the position to the end keeps Read from delivering the same
// bytes again. False, for no memory or nothing left, sends the caller on to Read.
bool HandOverMemory(TSource* Src) {
  TG32BufferStream* mem = Src->InMemory;
  Src->InMemory = nullptr;
  const int64_t pos = mem->GetPosition(), size = mem->Size();
  if (mem->Memory() == nullptr || pos < 0 || pos >= size) return false;
  Src->Pub.next_input_byte = static_cast<const JOCTET*>(mem->Memory()) + pos;
  Src->Pub.bytes_in_buffer = static_cast<size_t>(size - pos);
  mem->SetPosition(size);
  return true;
}

void InitSource(j_decompress_ptr Info) { reinterpret_cast<TSource*>(Info->src)->StartOfFile = true; }

boolean FillInputBuffer(j_decompress_ptr Info) {
  auto* src = reinterpret_cast<TSource*>(Info->src);
  if (src->InMemory != nullptr && HandOverMemory(src)) {
    src->StartOfFile = false;
    return TRUE;
  }
  int32_t got = src->Stream->Read(src->Buffer, sizeof(src->Buffer));
  if (got <= 0) {
    if (src->StartOfFile) ERREXIT(Info, JERR_INPUT_EMPTY);
    // The warning is swallowed by EmitMessage, and the marker made here lets the decoder finish a
    // truncated image with what it has. Further calls produce it again.
    WARNMS(Info, JWRN_JPEG_EOF);
    src->Buffer[0] = 0xFF;
    src->Buffer[1] = JPEG_EOI;
    got = 2;
  }
  src->Pub.next_input_byte = src->Buffer;
  src->Pub.bytes_in_buffer = static_cast<size_t>(got);
  src->StartOfFile = false;
  return TRUE;
}

// Skips inside the buffer where possible, otherwise drops the buffer and seeks over the rest:
// 10000 bytes with 4000 buffered seeks 6000 ahead. The emptied buffer forces a refill before the
// next byte is read.
void SkipInputData(j_decompress_ptr Info, long Count) {
  auto* src = reinterpret_cast<TSource*>(Info->src);
  if (Count <= 0) return;
  if (static_cast<size_t>(Count) <= src->Pub.bytes_in_buffer) {
    src->Pub.next_input_byte += Count;
    src->Pub.bytes_in_buffer -= static_cast<size_t>(Count);
    return;
  }
  Count -= static_cast<long>(src->Pub.bytes_in_buffer);
  src->Pub.bytes_in_buffer = 0;
  // Beyond the end the next read simply gives nothing.
  src->Stream->Seek(static_cast<int32_t>(Count), 'c');
}

// Bytes read ahead are not given back, so after decoding the stream may stand beyond the end of
// the image.
void TermSource(j_decompress_ptr) {}

struct TDest {
  jpeg_destination_mgr Pub;
  TG32Stream* Stream;
  JOCTET Buffer[4096];
};

void InitDestination(j_compress_ptr Info) {
  auto* dst = reinterpret_cast<TDest*>(Info->dest);
  dst->Pub.next_output_byte = dst->Buffer;
  dst->Pub.free_in_buffer = sizeof(dst->Buffer);
}

boolean EmptyOutputBuffer(j_compress_ptr Info) {
  auto* dst = reinterpret_cast<TDest*>(Info->dest);
  // The whole buffer is written without looking at free_in_buffer, which the library does not keep
  // up to date when it calls this. A short write ends in ErrorExit.
  if (dst->Stream->Write(dst->Buffer, sizeof(dst->Buffer)) != static_cast<int32_t>(sizeof(dst->Buffer)))
    ERREXIT(Info, JERR_FILE_WRITE);
  dst->Pub.next_output_byte = dst->Buffer;
  dst->Pub.free_in_buffer = sizeof(dst->Buffer);
  return TRUE;
}

// Writes the partly filled tail: with 3996 bytes free, 100 are written. The library calls it from
// jpeg_finish_compress, not when the object is destroyed, so skipping the finish loses these
// bytes.
void TermDestination(j_compress_ptr Info) {
  auto* dst = reinterpret_cast<TDest*>(Info->dest);
  const int32_t used = static_cast<int32_t>(sizeof(dst->Buffer) - dst->Pub.free_in_buffer);
  if (used > 0 && dst->Stream->Write(dst->Buffer, used) != used) ERREXIT(Info, JERR_FILE_WRITE);
}

}  // namespace

// The copied Jump is not usable yet; the caller must call setjmp on it before the first library
// call.
void InitJPEGErrorMgr(TG32JPEGErrorMgr& Mgr) { Mgr = errorTemplate.Mgr; }

// Matching by name keeps the results independent of the library's own numbering. JERR_BAD_STATE
// gives 20, the index of "Improper call to JPEG library".
int32_t JPEGMessageCode(int LibraryCode) {
  switch (LibraryCode) {
    case JERR_ARITH_NOTIMPL: return 1;
    case JERR_BAD_ALIGN_TYPE: return 2;
    case JERR_BAD_ALLOC_CHUNK: return 3;
    case JERR_BAD_BUFFER_MODE: return 4;
    case JERR_BAD_COMPONENT_ID: return 5;
    case JERR_BAD_DCT_COEF: return 6;
    case JERR_BAD_DCTSIZE: return 7;
    case JERR_BAD_HUFF_TABLE: return 8;
    case JERR_BAD_IN_COLORSPACE: return 9;
    case JERR_BAD_J_COLORSPACE: return 10;
    case JERR_BAD_LENGTH: return 11;
    case JERR_BAD_LIB_VERSION: return 12;
    case JERR_BAD_MCU_SIZE: return 13;
    case JERR_BAD_POOL_ID: return 14;
    case JERR_BAD_PRECISION: return 15;
    case JERR_BAD_PROGRESSION: return 16;
    case JERR_BAD_PROG_SCRIPT: return 17;
    case JERR_BAD_SAMPLING: return 18;
    case JERR_BAD_SCAN_SCRIPT: return 19;
    case JERR_BAD_STATE: return 20;
    case JERR_BAD_STRUCT_SIZE: return 21;
    case JERR_BAD_VIRTUAL_ACCESS: return 22;
    case JERR_BUFFER_SIZE: return 23;
    case JERR_CANT_SUSPEND: return 24;
    case JERR_CCIR601_NOTIMPL: return 25;
    case JERR_COMPONENT_COUNT: return 26;
    case JERR_CONVERSION_NOTIMPL: return 27;
    case JERR_DAC_INDEX: return 28;
    case JERR_DAC_VALUE: return 29;
    case JERR_DHT_INDEX: return 30;
    case JERR_DQT_INDEX: return 31;
    case JERR_EMPTY_IMAGE: return 32;
    case JERR_EMS_READ: return 33;
    case JERR_EMS_WRITE: return 34;
    case JERR_EOI_EXPECTED: return 35;
    case JERR_FILE_READ: return 36;
    case JERR_FILE_WRITE: return 37;
    case JERR_FRACT_SAMPLE_NOTIMPL: return 38;
    case JERR_HUFF_CLEN_OVERFLOW: return 39;
    case JERR_HUFF_MISSING_CODE: return 40;
    case JERR_IMAGE_TOO_BIG: return 41;
    case JERR_INPUT_EMPTY: return 42;
    case JERR_INPUT_EOF: return 43;
    case JERR_MISMATCHED_QUANT_TABLE: return 44;
    case JERR_MISSING_DATA: return 45;
    case JERR_MODE_CHANGE: return 46;
    case JERR_NOTIMPL: return 47;
    case JERR_NOT_COMPILED: return 48;
    case JERR_NO_BACKING_STORE: return 49;
    case JERR_NO_HUFF_TABLE: return 50;
    case JERR_NO_IMAGE: return 51;
    case JERR_NO_QUANT_TABLE: return 52;
    case JERR_NO_SOI: return 53;
    case JERR_OUT_OF_MEMORY: return 54;
    case JERR_QUANT_COMPONENTS: return 55;
    case JERR_QUANT_MANY_COLORS: return 56;
    case JERR_QUANT_FEW_COLORS: return 57;
    case JERR_SOF_DUPLICATE: return 58;
    case JERR_SOF_NO_SOS: return 59;
    case JERR_SOF_UNSUPPORTED: return 60;
    case JERR_SOI_DUPLICATE: return 61;
    case JERR_SOS_NO_SOF: return 62;
    case JERR_TFILE_CREATE: return 63;
    case JERR_TFILE_READ: return 64;
    case JERR_TFILE_SEEK: return 65;
    case JERR_TFILE_WRITE: return 66;
    case JERR_TOO_LITTLE_DATA: return 67;
    case JERR_UNKNOWN_MARKER: return 68;
    case JERR_VIRTUAL_BUG: return 69;
    case JERR_WIDTH_OVERFLOW: return 70;
    case JERR_XMS_READ: return 71;
    case JERR_XMS_WRITE: return 72;
    default: return 0;
  }
}

const char* JPEGErrorText(int32_t Code) {
  if (Code < 1 || Code > 72) return MessageTexts[0];
  return MessageTexts[Code];
}

// Call after jpeg_create_decompress, which sets up Info->mem, and before reading the header. The
// pool memory lives until the object is destroyed and no constructor runs on it, so the fields are
// set by hand here. The stream is only borrowed.
void JPEGStreamSource(j_decompress_ptr Info, TG32Stream* Stream) {
  auto* src = static_cast<TSource*>(
      (*Info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(Info), JPOOL_PERMANENT, sizeof(TSource)));
  src->Pub.init_source = InitSource;
  src->Pub.fill_input_buffer = FillInputBuffer;
  src->Pub.skip_input_data = SkipInputData;
  src->Pub.resync_to_restart = jpeg_resync_to_restart;
  src->Pub.term_source = TermSource;
  // An empty buffer makes the library call FillInputBuffer for its first byte.
  src->Pub.bytes_in_buffer = 0;
  src->Pub.next_input_byte = nullptr;
  src->Stream = Stream;
  // Null for other kinds of stream, which then go through Buffer.
  src->InMemory = dynamic_cast<TG32BufferStream*>(Stream);
  src->StartOfFile = true;
  Info->src = &src->Pub;
}

// The output pointers stay unset here, because InitDestination sets them when compression starts.
void JPEGStreamDest(j_compress_ptr Info, TG32Stream* Stream) {
  auto* dst = static_cast<TDest*>(
      (*Info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(Info), JPOOL_PERMANENT, sizeof(TDest)));
  dst->Pub.init_destination = InitDestination;
  dst->Pub.empty_output_buffer = EmptyOutputBuffer;
  dst->Pub.term_destination = TermDestination;
  dst->Stream = Stream;
  Info->dest = &dst->Pub;
}

}  // namespace g32
