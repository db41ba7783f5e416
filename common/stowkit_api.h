// The interface of the run-time MIME packer library (libstowkit.so), shared by
// the library and by the plug-in's packer loader and message stream.
//
// The library exports two C entries, RequestInterface and ReleaseInterface;
// everything else in it is hidden. RequestInterface(kPackerKindMime, &out)
// hands out the one packer object of the library: it serves every stream on
// every thread and is never deleted by the caller (ReleaseInterface only clears
// the caller's pointer).
//
// Model. Unpack parses a message into a tree of MIME entities: the root is the
// message, a multipart entity has one child per body part, and a
// message/rfc822 (or message/global) entity in an identity transfer encoding
// has the encapsulated message as its one child. Every entity keeps the byte
// spans of its header block and body in the packer's private copy of the
// message, so an unchanged tree repacks byte for byte. Header changes are
// overlays on those spans; bodies are transfer-decoded (base64,
// quoted-printable) on first request and cached with the tree.
//
// Input. Any byte sequence up to kMaxMessageSize bytes is accepted: LF or CRLF
// line ends, 8-bit and NUL bytes, a missing header/body separator, broken or
// truncated MIME. What cannot be read as structure stays text: a multipart
// entity whose boundary is missing or never occurs is one text part (Command
// kCmdForceText answers 1 for it), a multipart whose closing delimiter is
// missing ends at the end of its body (kCmdMissingCloseBoundary answers 1).
// Parsing is iterative; nesting depth, entity count and header count are
// capped (kMax* below); what lies beyond a cap stays in the message bytes,
// unparsed. Work is linear in the message size times the nesting depth.
//
// Ownership. Everything the library hands out is freed by the library:
//  - a tree by Close(root, nullptr, 0, 0, 0);
//  - a content block (GetContent) by SetOption(kOptReleaseContent, block).
//    GetContent(root, &block, true) also hands the tree over to the block:
//    the tree then lives until the block is handed back (or until Close on
//    its root, which frees the tree alone), so a caller that repacks and
//    hands the block back never needs to Close. On failure with that flag the
//    tree is freed at once.
// Handles are checked: Close, GetContent and SetOption(kOptReleaseContent)
// refuse (kStowkitErrInvalid) a root or block the library does not hold,
// rather than free foreign memory; a released handle may be reused by a later
// tree or block, so releasing twice stays a caller's fault.
//
// Threads. The packer object keeps no per-message state: trees are
// independent, the two global options are atomic, and the table of live
// trees and blocks is locked. One tree may be used from several threads; its
// calls are serialised by a lock of its own. Header and child iteration is a
// cursor per entity, so one tree is walked by one caller at a time; freeing a
// tree (Close, handing its block back) must not race with other calls on it.
//
// Results: 0 (kStowkitOk) or a count/length on success, negative codes below
// on failure. The library writes no trace: it reports by results only.
#pragma once

#include <cstddef>
#include <cstdint>

class IMimeEntity;

namespace stowkit {

inline constexpr const char* kLibraryFileName = "libstowkit.so";
inline constexpr int32_t kApiVersion = 1;

// RequestInterface kinds; IsKind answers non-zero for kPackerKindMime only.
inline constexpr int32_t kPackerKindMime = 1;

// Results.
inline constexpr int32_t kStowkitOk = 0;
inline constexpr int32_t kStowkitErrNull = -1;      // a required pointer is null
inline constexpr int32_t kStowkitErrMemory = -2;    // allocation failed
inline constexpr int32_t kStowkitErrIo = -3;        // a temporary file could not be made or written
inline constexpr int32_t kStowkitErrInvalid = -50;  // unknown code, handle or argument
inline constexpr int32_t kStowkitErrTooSmall = -51; // the output buffer cannot take the answer

// Command codes (IMessagePacker::Command).
// 7: 1 when the entity declares a multipart type that the packer could not
//    split (no usable boundary parameter, no delimiter line of that boundary
//    in its body, or the nesting cap reached): it has no children and its
//    whole body is its content, to be read as one text part. 0 otherwise.
inline constexpr int32_t kCmdForceText = 7;
// 15: writes into out (outSize bytes, kRawBodyNameSize is enough) the
//     NUL-terminated path of a private temporary file that holds the exact
//     raw body of the message (the bytes after the root's header block and
//     its separator line), made on first request in the system's temporary
//     folder with mode 0600 and removed when the tree is freed. Only for
//     trees unpacked while kOptKeepRawBody was 1: otherwise it writes "" and
//     answers 0. Answers the path length, kStowkitErrTooSmall (out gets ""),
//     kStowkitErrIo or kStowkitErrNull.
inline constexpr int32_t kCmdRawBodyFile = 15;
// 19: 1 when the entity is a multipart that was split into parts but whose
//     closing delimiter is missing (its last part runs to the end of its body).
inline constexpr int32_t kCmdMissingCloseBoundary = 19;
inline constexpr uint32_t kRawBodyNameSize = 512;

// Option codes (IMessagePacker::SetOption / GetOption).
// 3: value is a content block from GetContent: it is freed (with the tree it
//    owns, if any). Write-only.
inline constexpr int32_t kOptReleaseContent = 3;
// 13: header character mode of the trees unpacked from now on: 0 narrow
//     (GetCharMode kCharModeNarrow: raw bytes through NextHeader), non-zero
//     wide (kCharModeWide: RFC 2047-decoded UTF-16 through NextHeaderWide).
//     Global to the packer; the loader sets 0.
inline constexpr int32_t kOptWideHeaders = 13;
// 14: 1 keeps the raw body available for kCmdRawBodyFile in the trees
//     unpacked from now on; 0 does not. Global to the packer.
inline constexpr int32_t kOptKeepRawBody = 14;
// Read-only (GetOption): the caps below.
inline constexpr int32_t kOptMaxDepth = 100;
inline constexpr int32_t kOptMaxEntities = 101;
inline constexpr int32_t kOptMaxHeadersPerEntity = 102;
inline constexpr int32_t kOptMaxHeaderValue = 103;
inline constexpr int32_t kOptMaxMessageSize = 104;

// Caps.
inline constexpr int32_t kMaxDepth = 32;                   // the root is depth 0
inline constexpr int32_t kMaxEntities = 2048;              // per tree, the root included
inline constexpr int32_t kMaxHeadersPerEntity = 10000;     // header fields delivered per entity
inline constexpr int32_t kMaxHeadersPerTree = 100000;      // header fields kept per tree
inline constexpr uint32_t kMaxHeaderName = 998;            // longer "names" make no header line
inline constexpr uint32_t kMaxHeaderValue = 256 * 1024;    // delivered values are cut to this
inline constexpr uint32_t kMaxBoundary = 256;              // a longer boundary is unusable
inline constexpr uint64_t kMaxMessageSize = 0x7FFFFFFFu;   // Unpack refuses larger input

// GetCharMode answers.
inline constexpr int32_t kCharModeNarrow = 100;
inline constexpr int32_t kCharModeWide = 101;

// SetHeader modes.
inline constexpr int32_t kSetHeaderAppend = 0;   // add another field of that name at the end
inline constexpr int32_t kSetHeaderReplace = 1;  // replace the first field of that name, drop the others
inline constexpr int32_t kSetHeaderReplaceLast = 2;  // replace the last field of that name, keep the others

// GetBody flags.
inline constexpr int32_t kBodyDecoded = 0;  // transfer-decoded content
inline constexpr int32_t kBodyRaw = 1;      // the body bytes as they stand in the message

// GetTransferEncoding answers.
inline constexpr int32_t kEncodingIdentity = 0;  // none, 7bit, 8bit, binary
inline constexpr int32_t kEncodingBase64 = 1;
inline constexpr int32_t kEncodingQuotedPrintable = 2;
inline constexpr int32_t kEncodingOther = 3;     // unknown name: served as identity

// GetFlags bits.
inline constexpr uint32_t kFlagMultipart = 1u << 0;           // declares a multipart type
inline constexpr uint32_t kFlagSplit = 1u << 1;               // split into parts at delimiter lines
inline constexpr uint32_t kFlagMissingClose = 1u << 2;        // kCmdMissingCloseBoundary
inline constexpr uint32_t kFlagForceText = 1u << 3;           // kCmdForceText
inline constexpr uint32_t kFlagEncapsulated = 1u << 4;        // message/rfc822 with its message as child
inline constexpr uint32_t kFlagHeadersCut = 1u << 5;          // more header fields than the caps allow
inline constexpr uint32_t kFlagChildrenCut = 1u << 6;         // parts dropped at the entity cap
inline constexpr uint32_t kFlagNoSeparator = 1u << 7;         // no blank line after the header block

}  // namespace stowkit

// One MIME entity of a tree. Slot order is fixed (no virtual destructor, so
// slot numbers are virtual-table indexes); the plug-in calls slots 5 to 12,
// 21 and 27. Entities live as long as their tree; the caller never frees one.
class IMimeEntity {
 public:
  // Slot 0: the enclosing entity; null for the root.
  virtual IMimeEntity* GetParent() = 0;
  // Slot 1: 0 for the root, parent + 1 below.
  virtual int32_t GetDepth() = 0;
  // Slot 2: number of children.
  virtual int32_t GetChildCount() = 0;
  // Slot 3: child at index, null when out of range.
  virtual IMimeEntity* GetChild(int32_t index) = 0;
  // Slot 4: the media type the packer used, lower-case "type/subtype"
  // ("text/plain" without or with an unreadable Content-Type,
  // "message/rfc822" for a part of a multipart/digest without one). Writes it
  // NUL-terminated when outSize exceeds its length and answers the length;
  // kStowkitErrTooSmall otherwise (out null with outSize 0 asks the length).
  virtual int32_t GetContentType(char* out, uint32_t outSize) = 0;
  // Slot 5: the caller's commit step skips this entity: its pending header
  // changes are dropped and its header block repacks as it was.
  virtual int32_t CommitSkipped() = 0;
  // Slot 6: kCharModeWide when the tree was unpacked in wide mode, else kCharModeNarrow.
  virtual int32_t GetCharMode() = 0;
  // Slot 7: the next header field, in message order (changed and appended
  // fields as they now stand), as raw bytes: the name as written (blanks
  // before the colon dropped) and the value unfolded (every CR and LF
  // removed, leading blanks and tabs dropped, not RFC 2047-decoded, cut to
  // kMaxHeaderValue). Writes both NUL-terminated into buffers of
  // GetHeaderLimits' sizes + 1 and answers 1; answers 0 after the last one and
  // starts again from the first on the call after that. Never writes more
  // than the limits last handed out, even after a SetHeader made a field
  // longer (ask the limits again to read it whole).
  virtual int32_t NextHeader(char* name, char* value) = 0;
  // Slot 8: the longest name and value NextHeader and NextHeaderWide write, in
  // units of their buffers (bytes; in wide mode the larger of bytes and UTF-16
  // units). Also restarts header iteration at the first field.
  virtual int32_t GetHeaderLimits(uint32_t* maxName, uint32_t* maxValue) = 0;
  // Slot 9: stores a header change, written into the message by GetContent.
  // kSetHeaderReplace: the first field whose name equals name ignoring ASCII
  // case takes value (its name keeps its original spelling) and later fields
  // of that name are dropped; without one, a field is appended at the end of
  // the header block. A null value drops every field of that name.
  // kSetHeaderReplaceLast: the last field of that name (an appended one
  // counts) takes value, keeping its spelling; every other field stays as it
  // is; without one, a field is appended. value must not be null.
  // kSetHeaderAppend: always appends. Values are made safe for the message:
  // line breaks followed by blanks unfold, any other CR/LF becomes a blank,
  // and the field is folded at blanks to lines of 78 characters where it can
  // be (998 at most). Names must be 1..kMaxHeaderName printable ASCII
  // characters without ':'; values at most kMaxHeaderValue bytes.
  virtual int32_t SetHeader(const char* name, const char* value, int32_t mode) = 0;
  // Slot 10: 1 when the entity has children, else 0. Also restarts child
  // iteration at the first child.
  virtual int32_t HasChildren() = 0;
  // Slot 11: the next child into *child and 1; after the last, null and 0,
  // and the next call starts again at the first.
  virtual int32_t NextChild(IMimeEntity** child) = 0;
  // Slot 12: the entity's size in the message as unpacked: header block,
  // separator and body, in bytes.
  virtual int32_t GetSize(uint32_t* size) = 0;
  // Slot 13: number of header fields NextHeader gives.
  virtual int32_t GetHeaderCount() = 0;
  // Slot 14: field at index as NextHeader gives it, into sized buffers. 1, 0
  // past the end, kStowkitErrTooSmall when a buffer cannot take it.
  virtual int32_t GetHeader(int32_t index, char* name, uint32_t nameSize, char* value, uint32_t valueSize) = 0;
  // Slot 15: the value of the first field of that name (ASCII case ignored)
  // into value; its length, -1 when absent, kStowkitErrTooSmall. value null
  // with valueSize 0 asks the length.
  virtual int32_t FindHeader(const char* name, char* value, uint32_t valueSize) = 0;
  // Slot 16: a parameter of the Content-Type field the packer used (quotes
  // and escapes removed), as FindHeader answers.
  virtual int32_t GetParameter(const char* param, char* out, uint32_t outSize) = 0;
  // Slot 17: kEncoding* of the entity's Content-Transfer-Encoding.
  virtual int32_t GetTransferEncoding() = 0;
  // Slot 18: byte offsets in the message as unpacked: where the header block
  // starts, where the body starts, where the entity ends.
  virtual int32_t GetOffsets(uint64_t* headerStart, uint64_t* bodyStart, uint64_t* end) = 0;
  // Slot 19: kFlag* bits.
  virtual uint32_t GetFlags() = 0;
  // Slot 20: reserved; answers 0.
  virtual int32_t Reserved20() = 0;
  // Slot 21: NextHeader in UTF-16, the value RFC 2047-decoded (encoded words
  // in UTF-8, US-ASCII, ISO-8859-1 and every charset the C library converts;
  // other bytes read as UTF-8 where valid, else as ISO-8859-1). Shares
  // NextHeader's cursor.
  virtual int32_t NextHeaderWide(char16_t* name, char16_t* value) = 0;
  // Slots 22 to 26: reserved; answer 0.
  virtual int32_t Reserved22() = 0;
  virtual int32_t Reserved23() = 0;
  virtual int32_t Reserved24() = 0;
  virtual int32_t Reserved25() = 0;
  virtual int32_t Reserved26() = 0;
  // Slot 27: the body. buffer null: the size it needs. Else copies
  // min(size, body size) bytes and answers how many. kBodyDecoded: the
  // transfer-decoded content of a leaf (base64 and quoted-printable decoded
  // leniently: stray characters skipped, broken escapes kept as they are);
  // for a multipart that was split, its own text: the preamble and the
  // epilogue, joined by a line break when both are present. kBodyRaw: the
  // body bytes as they stand. -1 (0xFFFFFFFF) for unknown flags or when
  // memory fails.
  virtual int32_t GetBody(void* buffer, uint32_t size, int32_t flags) = 0;

 protected:
  IMimeEntity() = default;
  ~IMimeEntity() = default;
  IMimeEntity(const IMimeEntity&) = delete;
  IMimeEntity& operator=(const IMimeEntity&) = delete;
};

// The packer. Slot order is fixed; the plug-in calls slots 0, 2, 5, 6, 7, 8.
class IMessagePacker {
 public:
  // Slot 0: non-zero for kPackerKindMime.
  virtual int32_t IsKind(int32_t kind) = 0;
  // Slot 1: stowkit::kApiVersion.
  virtual int32_t GetVersion() = 0;
  // Slot 2: frees the tree of root (with its raw-body file); writes nothing.
  // The other arguments are reserved (callers pass null and 0).
  virtual int32_t Close(IMimeEntity* root, void* reserved, int32_t reserved1, int32_t reserved2,
                        int32_t reserved3) = 0;
  // Slot 3: the current value of an option into *value; kStowkitErrInvalid
  // for a code without one.
  virtual int32_t GetOption(int32_t code, int64_t* value) = 0;
  // Slot 4: reserved; answers 0.
  virtual int32_t Reserved4() = 0;
  // Slot 5: parses length bytes (copied: the caller may free them right
  // after) into a new tree and answers its root; null when bytes is null with
  // a length, the length exceeds kMaxMessageSize, or memory fails. copyInput
  // is reserved (callers pass true; the input is always copied).
  virtual IMimeEntity* Unpack(const char* bytes, uint64_t length, bool copyInput) = 0;
  // Slot 6: repacks the tree of root into a new NUL-terminated block (*content)
  // and answers its length: the original bytes where nothing changed, every
  // header change of every entity applied. releaseTree hands the tree over to
  // the block (see Ownership). A negative code with *content null on failure.
  virtual int64_t GetContent(IMimeEntity* root, char** content, bool releaseTree) = 0;
  // Slot 7: a command about an entity (stowkit::kCmd*); out/outSize only for
  // kCmdRawBodyFile. Unknown codes answer kStowkitErrInvalid.
  virtual int32_t Command(int32_t code, IMimeEntity* entity, void* out, uint32_t outSize) = 0;
  // Slot 8: sets an option (stowkit::kOpt*); for kOptReleaseContent the value
  // is the block pointer. kStowkitErrInvalid for an unknown code or block.
  virtual int32_t SetOption(int32_t code, intptr_t value) = 0;

  // Hands a content block back (SetOption(kOptReleaseContent, block)).
  int32_t ReleaseContent(char* content) {
    return SetOption(stowkit::kOptReleaseContent, reinterpret_cast<intptr_t>(content));
  }

 protected:
  IMessagePacker() = default;
  ~IMessagePacker() = default;
  IMessagePacker(const IMessagePacker&) = delete;
  IMessagePacker& operator=(const IMessagePacker&) = delete;
};

namespace stowkit {

// int RequestInterface(int kind, void** out): for kPackerKindMime writes the
// packer (an IMessagePacker*) and answers non-zero; otherwise writes null and
// answers 0.
using RequestInterfaceFn = int (*)(int kind, void** out);
// void ReleaseInterface(void** iface): gives up the caller's reference; sets
// *iface to null. Live trees and blocks stay valid.
using ReleaseInterfaceFn = void (*)(void** iface);

inline constexpr const char* kRequestInterfaceName = "RequestInterface";
inline constexpr const char* kReleaseInterfaceName = "ReleaseInterface";

}  // namespace stowkit
