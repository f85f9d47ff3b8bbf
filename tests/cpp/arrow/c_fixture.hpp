/*
 * Turns plain value specs into live ArrowArray, ArrowSchema and ArrowArrayStream structures whose
 * memory hangs off private_data. make_array and make_schema recurse through children and
 * dictionary, so every nested structure has its own private block and its own release callback.
 * Such a callback first releases what is still held below it, then raises the shared counter and
 * frees the block. A stream keeps its whole spec and builds a fresh schema or batch for each
 * successful request. Counters are borrowed by pointer and must outlive every structure made with
 * them.
 */
#pragma once
// A small producer of C data interface structures for the tests: arrays,
// schemas and streams built from plain specs, each release counted, so the
// tests can hand the bridge well-formed and hostile structures alike.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arrow/abi.hpp"

namespace tarvo::arrow::fixture {

using Bytes = std::vector<uint8_t>;

// Copies the raw object bytes, so T has to be trivially copyable; two int64_t values give 16
// bytes. The empty case skips memcpy because data() may then be null.
template <class T>
Bytes bytes_of(const std::vector<T>& v) {
  Bytes b(v.size() * sizeof(T));
  if (!v.empty()) std::memcpy(b.data(), v.data(), b.size());
  return b;
}

// Packs least significant bit first, as Arrow bitmaps are: {1, 0, 1} becomes the byte 0x05, and
// nine flags take (9 + 7) / 8 = 2 bytes with the unused high bits left zero.
inline Bytes bits(const std::vector<int>& flags) {
  Bytes b((flags.size() + 7) / 8, 0);
  for (size_t i = 0; i < flags.size(); ++i)
    if (flags[i]) b[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  return b;
}

// The numbers are written out unchecked, so a spec may state a length, null count or offset that
// its buffers do not bear out.
struct ArrSpec {
  int64_t length = 0;
  int64_t null_count = 0;
  int64_t offset = 0;
  std::vector<std::optional<Bytes>> buffers;  // nullopt: a null pointer
  std::vector<ArrSpec> children;
  std::shared_ptr<ArrSpec> dictionary;
  size_t misalign = 0;  // buffers start this many bytes past an aligned address
  // Makes the buffer list itself null while n_buffers still reports the usual count.
  bool no_buffer_list = false;
  // A negative value means the real number of buffers; zero or more is reported as it stands, even
  // when it disagrees with the list.
  int64_t n_buffers_override = -1;
};

inline ArrSpec raw(int64_t length, int64_t null_count, std::vector<std::optional<Bytes>> buffers,
                   int64_t offset = 0, std::vector<ArrSpec> children = {}) {
  ArrSpec a;
  a.length = length;
  a.null_count = null_count;
  a.offset = offset;
  a.buffers = std::move(buffers);
  a.children = std::move(children);
  return a;
}

struct SchemaSpec {
  std::string format;
  // nullopt gives a null name pointer, whereas an empty string gives a pointer to "".
  std::optional<std::string> name;
  // 2 is the nullable flag of the C data interface.
  int64_t flags = 2;
  std::vector<SchemaSpec> children;
  std::shared_ptr<SchemaSpec> dictionary;
  bool null_format = false;
};

// Releases are counted per kind; `released` of a structure is only ever
// raised once by a well-behaved consumer.
struct Counter {
  int arrays = 0;
  int schemas = 0;
  int streams = 0;
};

namespace detail {

// ptrs points into storage and kid_ptrs into kids, so neither storage nor kids may change once the
// pointers are taken.
struct ArrPrivate {
  std::vector<Bytes> storage;
  std::vector<const void*> ptrs;
  std::vector<ArrowArray> kids;
  std::vector<ArrowArray*> kid_ptrs;
  std::unique_ptr<ArrowArray> dict;
  int* count = nullptr;
};

// A child whose release is already null was moved out by the consumer and is skipped. Every nested
// structure counts for itself: an array with two children raises the counter by 3. The structure
// lives outside its own private block, so it can still be written after the delete.
inline void release_arr(ArrowArray* a) {
  auto* p = static_cast<ArrPrivate*>(a->private_data);
  for (auto* k : p->kid_ptrs)
    if (k->release) k->release(k);
  if (p->dict && p->dict->release) p->dict->release(p->dict.get());
  ++*p->count;
  delete p;
  a->release = nullptr;
}

struct SchPrivate {
  std::string format, name;
  std::vector<ArrowSchema> kids;
  std::vector<ArrowSchema*> kid_ptrs;
  std::unique_ptr<ArrowSchema> dict;
  int* count = nullptr;
};

inline void release_sch(ArrowSchema* s) {
  auto* p = static_cast<SchPrivate*>(s->private_data);
  for (auto* k : p->kid_ptrs)
    if (k->release) k->release(k);
  if (p->dict && p->dict->release) p->dict->release(p->dict.get());
  ++*p->count;
  delete p;
  s->release = nullptr;
}

}  // namespace detail

inline void make_array(const ArrSpec& spec, ArrowArray* out, int* count) {
  auto* p = new detail::ArrPrivate;
  p->count = count;
  for (const auto& b : spec.buffers) {
    Bytes s;
    if (b) {
      // The 8 spare bytes keep the pointer non-null for a buffer that is present but empty; 16
      // bytes with a misalign of 1 allocate 25.
      s.resize(b->size() + spec.misalign + 8);
      if (!b->empty()) std::memcpy(s.data() + spec.misalign, b->data(), b->size());
    }
    p->storage.push_back(std::move(s));
  }
  for (size_t i = 0; i < spec.buffers.size(); ++i)
    p->ptrs.push_back(spec.buffers[i] ? static_cast<const void*>(p->storage[i].data() + spec.misalign) : nullptr);
  // Sized once up front, because kid_ptrs takes the address of each element and later growth would
  // leave those dangling.
  p->kids.resize(spec.children.size());
  for (size_t i = 0; i < spec.children.size(); ++i) {
    make_array(spec.children[i], &p->kids[i], count);
    p->kid_ptrs.push_back(&p->kids[i]);
  }
  if (spec.dictionary) {
    p->dict = std::make_unique<ArrowArray>();
    make_array(*spec.dictionary, p->dict.get(), count);
  }
  *out = ArrowArray{};
  out->length = spec.length;
  out->null_count = spec.null_count;
  out->offset = spec.offset;
  out->n_buffers = spec.n_buffers_override >= 0 ? spec.n_buffers_override : static_cast<int64_t>(p->ptrs.size());
  out->n_children = static_cast<int64_t>(p->kid_ptrs.size());
  // The condition groups as (no_buffer_list || ptrs.empty()), and either one gives a null list.
  out->buffers = spec.no_buffer_list || p->ptrs.empty() ? nullptr : p->ptrs.data();
  out->children = p->kid_ptrs.empty() ? nullptr : p->kid_ptrs.data();
  out->dictionary = p->dict.get();
  out->release = detail::release_arr;
  out->private_data = p;
}

// The format and name strings are copied into the private block, so the C pointers stay valid
// until release.
inline void make_schema(const SchemaSpec& spec, ArrowSchema* out, int* count) {
  auto* p = new detail::SchPrivate;
  p->count = count;
  p->format = spec.format;
  p->name = spec.name.value_or("");
  p->kids.resize(spec.children.size());
  for (size_t i = 0; i < spec.children.size(); ++i) {
    make_schema(spec.children[i], &p->kids[i], count);
    p->kid_ptrs.push_back(&p->kids[i]);
  }
  if (spec.dictionary) {
    p->dict = std::make_unique<ArrowSchema>();
    make_schema(*spec.dictionary, p->dict.get(), count);
  }
  *out = ArrowSchema{};
  out->format = spec.null_format ? nullptr : p->format.c_str();
  out->name = spec.name ? p->name.c_str() : nullptr;
  out->flags = spec.flags;
  out->n_children = static_cast<int64_t>(p->kid_ptrs.size());
  out->children = p->kid_ptrs.empty() ? nullptr : p->kid_ptrs.data();
  out->dictionary = p->dict.get();
  out->release = detail::release_sch;
  out->private_data = p;
}

// A record batch: a struct array of the columns over `length` rows.
inline ArrSpec batch(int64_t length, std::vector<ArrSpec> columns) {
  ArrSpec s;
  s.length = length;
  s.buffers = {std::nullopt};
  s.children = std::move(columns);
  return s;
}

inline SchemaSpec struct_of(std::vector<SchemaSpec> fields) {
  SchemaSpec s;
  s.format = "+s";
  s.name = "";
  s.children = std::move(fields);
  return s;
}

struct StreamSpec {
  SchemaSpec schema;
  std::vector<ArrSpec> batches;
  int schema_error = 0;     // get_schema returns this code when not 0
  // The default -1 matches no batch, since the index starts at 0.
  int fail_at = -1;         // get_next fails when asked for this batch
  std::string last_error;   // what get_last_error then reports
};

namespace detail {

struct StreamPrivate {
  StreamSpec spec;
  size_t next = 0;
  Counter* count = nullptr;
};

inline int get_schema(ArrowArrayStream* s, ArrowSchema* out) {
  auto* p = static_cast<StreamPrivate*>(s->private_data);
  if (p->spec.schema_error) return p->spec.schema_error;
  make_schema(p->spec.schema, out, &p->count->schemas);
  return 0;
}

// The failure test comes before the end test, so a fail_at equal to the number of batches turns
// the end of the stream into an error. A failure does not advance the index, so asking again fails
// again. The end is reported as success with a null release.
inline int get_next(ArrowArrayStream* s, ArrowArray* out) {
  auto* p = static_cast<StreamPrivate*>(s->private_data);
  if (static_cast<int>(p->next) == p->spec.fail_at) return EIO;
  if (p->next >= p->spec.batches.size()) {
    *out = ArrowArray{};
    return 0;
  }
  make_array(p->spec.batches[p->next++], out, &p->count->arrays);
  return 0;
}

inline const char* last_error(ArrowArrayStream* s) {
  auto* p = static_cast<StreamPrivate*>(s->private_data);
  return p->spec.last_error.empty() ? nullptr : p->spec.last_error.c_str();
}

// Batches and schemas already handed out own their memory and stay valid after this.
inline void release_stream(ArrowArrayStream* s) {
  auto* p = static_cast<StreamPrivate*>(s->private_data);
  ++p->count->streams;
  delete p;
  s->release = nullptr;
}

}  // namespace detail

inline void make_stream(StreamSpec spec, ArrowArrayStream* out, Counter* count) {
  auto* p = new detail::StreamPrivate{std::move(spec), 0, count};
  *out = ArrowArrayStream{};
  out->get_schema = detail::get_schema;
  out->get_next = detail::get_next;
  out->get_last_error = detail::last_error;
  out->release = detail::release_stream;
  out->private_data = p;
}

}  // namespace tarvo::arrow::fixture
