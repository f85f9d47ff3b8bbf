/*
 * Carries columns and record batches over the Arrow C data and C stream interfaces, both ways. On
 * export a column becomes an ArrayData, and each C structure filled from it points into a heap
 * block kept in private_data, which its release callback deletes. On import the C array is first
 * moved into an ImportedRoot shared by the buffers read from it; read_schema turns the schema into
 * a type, read_array walks the array against that type, and column_from_arrow makes the column.
 * The schema has to be read before the array, because a C array does not say what type it has.
 * Streams repeat this batch by batch and append the results.
 */
#include "arrow/ffi.hpp"

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "arrow/export.hpp"
#include "arrow/import.hpp"
#include "core/text.hpp"

namespace tarvo::arrow {

namespace {

// Deeper schemas or arrays are refused, so hostile nesting cannot exhaust
// the stack; more children or buffers than this are refused before any
// list of that size is built.
constexpr int kMaxDepth = 64;
constexpr int64_t kMaxChildren = int64_t{1} << 20;
// Checked before read_array reserves its buffer list, so a producer's count cannot ask for more
// than 1048576 entries.
constexpr int64_t kMaxBuffers = int64_t{1} << 20;

// ---------------------------------------------------------------- export

// Children are released with their parent unless a consumer moved them
// out (their release is then null); so is a half-built export.
struct SchemaPrivate {
  // The exported structure's format and name pointers lead into these strings, so they must not
  // change once export_type has taken c_str() from them.
  std::string format;
  std::string name;
  std::vector<ArrowSchema> kids;
  // Addresses of the elements of kids, which therefore must not grow or shrink after these are
  // filled in.
  std::vector<ArrowSchema*> kid_ptrs;
  SchemaPrivate() = default;
  SchemaPrivate(const SchemaPrivate&) = delete;
  SchemaPrivate& operator=(const SchemaPrivate&) = delete;
  ~SchemaPrivate() {
    for (ArrowSchema& k : kids)
      if (k.release) k.release(&k);
  }
};

// Deleting the private block runs its destructor, which releases the children still in place. The
// null release then marks the structure as released, so a second call returns at the first line.
void release_schema(ArrowSchema* s) {
  if (!s || !s->release) return;
  delete static_cast<SchemaPrivate*>(s->private_data);
  s->release = nullptr;
  s->private_data = nullptr;
}

struct ArrayPrivate {
  ArrayRef keep;  // the array, and through its buffers every KeepAlive
  // Bare pointers copied from the array's buffers; they stay valid only as long as keep holds the
  // array.
  std::vector<const void*> bufs;
  std::vector<ArrowArray> kids;
  std::vector<ArrowArray*> kid_ptrs;
  ArrayPrivate() = default;
  ArrayPrivate(const ArrayPrivate&) = delete;
  ArrayPrivate& operator=(const ArrayPrivate&) = delete;
  // The destructor body runs before the members are destroyed, so the children are released while
  // keep still holds the parent array.
  ~ArrayPrivate() {
    for (ArrowArray& k : kids)
      if (k.release) k.release(&k);
  }
};

void release_array(ArrowArray* a) {
  if (!a || !a->release) return;
  delete static_cast<ArrayPrivate*>(a->private_data);
  a->release = nullptr;
  a->private_data = nullptr;
}

// State of a stream that yields one batch: done turns true once the batch has been exported, and
// get_next then reports the end.
struct StreamPrivate {
  DataType type;   // the schema outlives the batch: get_schema may come last
  ArrayRef batch;  // handed to the consumer by the first get_next
  bool done = false;
  std::string last_error;
};

// Callbacks of the C interface report failure through an errno-style return code, so running out
// of memory becomes ENOMEM plus a text for get_last_error. export_type writes to out only after
// its allocations, so a failed call leaves out as it was.
int stream_get_schema(ArrowArrayStream* s, ArrowSchema* out) {
  auto* p = static_cast<StreamPrivate*>(s->private_data);
  try {
    // An empty name, unlike an absent one, gives the consumer a non-null pointer to an empty
    // string.
    export_type(p->type, out, "");
    return 0;
  } catch (const std::bad_alloc&) {
    p->last_error = "out of memory";
    return ENOMEM;
  }
}

int stream_get_next(ArrowArrayStream* s, ArrowArray* out) {
  auto* p = static_cast<StreamPrivate*>(s->private_data);
  if (p->done) {
    std::memset(out, 0, sizeof *out);  // the end of the stream: a released array
    return 0;
  }
  try {
    // The batch is passed as a shared copy, not moved: if the export runs out of memory, batch and
    // done are unchanged and the consumer can call get_next again.
    export_array(p->batch, out);
  } catch (const std::bad_alloc&) {
    p->last_error = "out of memory";
    return ENOMEM;
  }
  p->done = true;
  p->batch.reset();  // the exported array holds it now
  return 0;
}

// The returned pointer belongs to the stream and is valid until last_error changes or the stream
// is released. Null means that no error was recorded.
const char* stream_last_error(ArrowArrayStream* s) {
  auto* p = static_cast<StreamPrivate*>(s->private_data);
  return p->last_error.empty() ? nullptr : p->last_error.c_str();
}

void release_stream(ArrowArrayStream* s) {
  if (!s || !s->release) return;
  delete static_cast<StreamPrivate*>(s->private_data);
  s->release = nullptr;
  s->private_data = nullptr;
}

// ---------------------------------------------------------------- import

// An imported array structure; its release runs once, when the last array
// made from it is gone.
struct ImportedRoot {
  // A bitwise copy of the producer's structure. Its release is later called with this copy's
  // address, which the C data interface allows for moved structures.
  ArrowArray c{};
  explicit ImportedRoot(ArrowArray moved) : c(moved) {}
  ImportedRoot(const ImportedRoot&) = delete;
  ImportedRoot& operator=(const ImportedRoot&) = delete;
  ~ImportedRoot() {
    if (c.release) c.release(&c);
  }
};

// Owns a schema or stream structure that this side must release.
template <class S>
struct Owned {
  // Starts zeroed, so if nothing is ever written here the destructor finds a null release and does
  // nothing.
  S c{};
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (c.release) c.release(&c);
  }
};

// Checks one schema node, then recurses into its children and dictionary. The structure is only
// read; the caller still has to release it.
ArrowResult<Field> read_schema(const ArrowSchema* s, int depth) {
  if (!s) return c_data_error("a schema structure is missing");
  if (!s->release) return c_data_error("the schema has been released");
  if (!s->format) return c_data_error("the schema has no format string");
  if (depth > kMaxDepth) return c_data_error("the schema nests deeper than {} levels", kMaxDepth);
  DataType t = TRY(parse_format(s->format));
  if (s->n_children < 0 || s->n_children > kMaxChildren)
    return c_data_error("a schema of format {} has {} children", text::quote_debug(s->format), s->n_children);
  if (s->n_children > 0 && !s->children)
    return c_data_error("a schema of format {} has {} children but no child list", text::quote_debug(s->format),
                        s->n_children);
  // A negative count means the type does not fix its number of children, so the comparison is
  // skipped.
  int64_t want = expected_children(t);
  if (want >= 0 && s->n_children != want)
    return c_data_error("a schema of format {} has {} children, expected {}", text::quote_debug(s->format),
                        s->n_children, want);
  for (int64_t i = 0; i < s->n_children; ++i) t.children.push_back(TRY(read_schema(s->children[i], depth + 1)));
  // In the C interface a dictionary-encoded schema's own format describes the keys, and the
  // dictionary member describes the values. Format "i" with a dictionary of format "u" thus
  // becomes a Dictionary type with int32 keys and utf8 values; t, parsed as the key type, is moved
  // into dict_index before being replaced.
  if (s->dictionary) {
    if (!is_integer(t.id))
      return c_data_error("dictionary keys of format {} are not integers", text::quote_debug(s->format));
    Field value = TRY(read_schema(s->dictionary, depth + 1));
    DataType d(TypeId::Dictionary);
    d.dict_index = std::make_shared<const DataType>(std::move(t));
    d.dict_value = std::make_shared<const DataType>(std::move(value.type));
    t = std::move(d);
  }
  // A null name is allowed by the interface and reads as an empty one.
  return Field{s->name ? s->name : "", std::move(t), (s->flags & kFlagNullable) != 0};
}

// The shared array over one structure of an imported tree. Buffers are read
// only for the layouts the conversion knows; children only for structs and
// dictionaries.
ArrowResult<ArrayRef> read_array(const ArrowArray* c, const DataType& type, const std::shared_ptr<const void>& root,
                                 int depth) {
  if (!c) return c_data_error("an array structure is missing");
  if (!c->release) return c_data_error("the array has been released");
  if (depth > kMaxDepth) return c_data_error("the array nests deeper than {} levels", kMaxDepth);
  auto a = std::make_shared<ArrayData>();
  a->type = type;
  a->length = c->length;
  a->offset = c->offset;
  // A negative count is the interface's way of saying that the nulls have not been counted.
  a->null_count = c->null_count;
  if (c->n_buffers < 0 || c->n_buffers > kMaxBuffers)
    return c_data_error("Arrow {} array has {} buffers", type_debug(type), c->n_buffers);
  if (c->n_children < 0 || c->n_children > kMaxChildren)
    return c_data_error("Arrow {} array has {} children", type_debug(type), c->n_children);
  if (!has_known_layout(type)) return ArrayRef(a);  // refused by name later; nothing of it is read
  if (c->n_buffers > 0 && !c->buffers) return c_data_error("Arrow {} array has no buffer list", type_debug(type));
  a->buffers.reserve(static_cast<size_t>(c->n_buffers));
  // The C structure carries no buffer sizes, so each size is recorded as 0. Sharing root in each
  // buffer is what delays the producer's release until the last borrower is gone.
  for (int64_t i = 0; i < c->n_buffers; ++i) a->buffers.push_back(BufferRef{c->buffers[i], 0, root});
  // For a struct the count must equal the type's own, which also keeps the index into
  // type.children within range in the loop below.
  int64_t want_children = type.id == TypeId::Struct ? static_cast<int64_t>(type.children.size()) : 0;
  if (c->n_children != want_children)
    return c_data_error("Arrow {} array has {} children, expected {}", type_debug(type), c->n_children, want_children);
  if (c->n_children > 0 && !c->children) return c_data_error("Arrow {} array has no child list", type_debug(type));
  for (int64_t i = 0; i < c->n_children; ++i)
    a->children.push_back(TRY(read_array(c->children[i], type.children[static_cast<size_t>(i)].type, root, depth + 1)));
  if (type.id == TypeId::Dictionary) {
    if (!c->dictionary) return c_data_error("Arrow {} array has no dictionary", type_debug(type));
    // The array's own buffers hold the keys; the values are a separate array, read against the
    // value type.
    a->dictionary = TRY(read_array(c->dictionary, *type.dict_value, root, depth + 1));
  } else if (c->dictionary) {
    return c_data_error("Arrow {} array carries a dictionary", type_debug(type));
  }
  return ArrayRef(a);
}

// Must be called while the stream is still alive, since the message is the producer's memory;
// formatting copies it. A get_next that returns 5 with the text "disk gone" gives "get_next failed
// with error code 5: disk gone".
std::string stream_error(ArrowArrayStream& s, std::string_view call, int rc) {
  const char* msg = s.get_last_error ? s.get_last_error(&s) : nullptr;
  // The producer's text is shown as it is when it is UTF-8, escaped when not.
  if (msg && *msg)
    return fmt::format("{} failed with error code {}: {}", call, rc, is_utf8(msg) ? msg : text::quote_debug(msg));
  return fmt::format("{} failed with error code {}", call, rc);
}

// Every child of a batch holds the batch's rows at its offset.
ArrowResult<void> check_batch_rows(const ArrayData& batch) {
  // A batch with offset 2 and length 3 needs at least 5 rows in each child, so a child of 4 is
  // refused.
  for (size_t i = 0; i < batch.children.size(); ++i)
    if (batch.children[i]->length < batch.offset + batch.length)
      return invalid("column {} of a record batch has {} rows, fewer than the batch's {} at offset {}", i,
                     batch.children[i]->length, batch.length, batch.offset);
  return {};
}

// The rows of a batch's child (check_batch_rows has passed): the batch's own
// offset and length applied.
ArrowResult<ArrayRef> batch_column(const ArrayData& batch, size_t i) {
  const ArrayRef& child = batch.children[i];
  if (batch.offset == 0 && child->length == batch.length) return child;
  // Copies only the description: the slice shares the child's buffers, and the child itself stays
  // unchanged for its other holders.
  auto v = std::make_shared<ArrayData>(*child);
  // Compared by subtraction, so the sum on the next step is never formed when it would not fit.
  if (v->offset > std::numeric_limits<int64_t>::max() - batch.offset)
    return invalid("column {} of a record batch has an offset that overflows", i);
  // A child at offset 1 with 10 rows, in a batch of offset 2 and length 3, becomes 3 rows from
  // offset 3.
  v->offset += batch.offset;
  v->length = batch.length;
  // A count taken over the whole child need not hold for the slice, so it becomes unknown; zero
  // stays, because no part of a column without nulls has any.
  if (v->null_count != 0) v->null_count = -1;
  return ArrayRef(v);
}

}  // namespace

// ---------------------------------------------------------------- export

void export_type(const DataType& type, ArrowSchema* out, std::optional<std::string_view> name, int64_t flags) {
  // Held by a unique_ptr until the end, so that an exception midway also releases the children
  // exported so far.
  auto p = std::make_unique<SchemaPrivate>();
  p->format = format_of(type);
  if (name) p->name = *name;
  size_t k = type.children.size();
  p->kids.resize(k);  // value-initialised: released until exported
  p->kid_ptrs.resize(k);
  for (size_t i = 0; i < k; ++i) {
    p->kid_ptrs[i] = &p->kids[i];
    export_type(type.children[i].type, &p->kids[i], type.children[i].name,
                type.children[i].nullable ? kFlagNullable : 0);
  }
  *out = ArrowSchema{};
  out->format = p->format.c_str();
  out->name = name ? p->name.c_str() : nullptr;
  out->metadata = nullptr;
  out->flags = flags;
  out->n_children = static_cast<int64_t>(k);
  out->children = k ? p->kid_ptrs.data() : nullptr;
  // The types that arrow_type_of gives to columns are never dictionary-encoded.
  out->dictionary = nullptr;
  out->release = release_schema;
  out->private_data = p.release();
}

void export_array(ArrayRef array, ArrowArray* out) {
  auto p = std::make_unique<ArrayPrivate>();
  for (const auto& b : array->buffers) p->bufs.push_back(b.data);
  size_t k = array->children.size();
  p->kids.resize(k);  // value-initialised: released until exported
  p->kid_ptrs.resize(k);
  for (size_t i = 0; i < k; ++i) {
    p->kid_ptrs[i] = &p->kids[i];
    export_array(array->children[i], &p->kids[i]);
  }
  *out = ArrowArray{};
  out->length = array->length;
  out->null_count = array->null_count;
  out->offset = array->offset;
  out->n_buffers = static_cast<int64_t>(p->bufs.size());
  out->n_children = static_cast<int64_t>(k);
  out->buffers = p->bufs.empty() ? nullptr : p->bufs.data();
  out->children = k ? p->kid_ptrs.data() : nullptr;
  out->dictionary = nullptr;
  out->release = release_array;
  // Moved last, because the lines above still read through array. From here the consumer's
  // structure keeps the buffers alive.
  p->keep = std::move(array);
  out->private_data = p.release();
}

void export_column(const core::Column& column, ArrowArray* out_array, ArrowSchema* out_schema) {
  ArrayRef a = column_to_arrow(column);
  // Runs before the array is moved away, since it reads the type from it.
  export_type(a->type, out_schema);
  export_array(std::move(a), out_array);
}

void export_dtype_schema(core::DType dtype, ArrowSchema* out) { export_type(arrow_type_of(dtype), out); }

ArrowResult<void> export_stream(std::vector<std::string> names, std::vector<core::Column> columns, size_t height,
                                ArrowArrayStream* out) {
  // These checks come before anything is built, so a refusal leaves out untouched. The NUL check
  // is needed because a field name crosses as a C string and would end at the first NUL.
  if (names.size() != columns.size())
    return invalid("number of columns({}) must match number of fields({}) in schema", columns.size(), names.size());
  for (const auto& n : names)
    if (n.find('\0') != std::string::npos)
      return invalid("column name {} holds a NUL byte, which an Arrow field name cannot", text::quote_debug(n));
  for (const auto& c : columns)
    if (c.len() != height) return invalid("all columns in a record batch must have the same length");
  auto batch = std::make_shared<ArrayData>();
  batch->type = DataType(TypeId::Struct);
  batch->length = static_cast<int64_t>(height);
  // The struct layout has a single buffer, its validity bitmap; the default entry says that there
  // is none.
  batch->buffers.push_back(BufferRef{});
  for (size_t i = 0; i < columns.size(); ++i) {
    ArrayRef a = column_to_arrow(columns[i]);
    batch->type.children.push_back(Field{std::move(names[i]), a->type, true});
    batch->children.push_back(std::move(a));
  }
  auto p = std::make_unique<StreamPrivate>();
  p->type = batch->type;
  p->batch = std::move(batch);
  *out = ArrowArrayStream{};
  out->get_schema = stream_get_schema;
  out->get_next = stream_get_next;
  out->get_last_error = stream_last_error;
  out->release = release_stream;
  out->private_data = p.release();
  return {};
}

// ---------------------------------------------------------------- import

ArrowResult<Field> import_schema(const ArrowSchema* schema) { return read_schema(schema, 0); }

// The two checks below leave the source with the caller. Past them the structure belongs to root,
// so any later failure drops root and runs the producer's release.
ArrowResult<ArrayRef> import_array(ArrowArray* array, const DataType& type) {
  if (!array) return c_data_error("an array structure is missing");
  if (!array->release) return c_data_error("the array has been released");
  auto root = std::make_shared<ImportedRoot>(*array);
  // Zeroing clears the caller's release pointer, so the caller cannot release what root now owns.
  std::memset(array, 0, sizeof *array);
  ArrayRef a = TRY(read_array(&root->c, type, root, 0));
  TRY(check_layout(*a));
  return a;
}

ArrowResult<core::Column> column_from_c_capsules(ArrowArray* array, const ArrowSchema* schema) {
  if (!array) return c_data_error("an array structure is missing");
  if (!array->release) return c_data_error("the array has been released");
  // Taken over first: from here on every failure releases it.
  auto root = std::make_shared<ImportedRoot>(*array);
  std::memset(array, 0, sizeof *array);
  Field field = TRY(import_schema(schema));
  ArrayRef a = TRY(read_array(&root->c, field.type, root, 0));
  return column_from_arrow(a);
}

ArrowResult<ImportedTable> table_from_c_stream(ArrowArrayStream* stream) {
  if (!stream) return c_data_error("a stream structure is missing");
  if (!stream->release) return c_data_error("the stream has been released");
  // Declared before the schema and the batches, so it is destroyed after them. The columns may
  // outlive it, as each batch carries its own release callback.
  Owned<ArrowArrayStream> s;
  s.c = *stream;
  std::memset(stream, 0, sizeof *stream);
  if (!s.c.get_schema || !s.c.get_next) return c_data_error("the stream lacks its get_schema or get_next callback");

  Owned<ArrowSchema> schema;
  if (int rc = s.c.get_schema(&s.c, &schema.c); rc != 0) {
    schema.c.release = nullptr;  // a failed call leaves nothing to release
    return c_data_error("{}", stream_error(s.c, "get_schema", rc));
  }
  Field root = TRY(import_schema(&schema.c));
  if (root.type.id != TypeId::Struct)
    return c_data_error("the stream's schema is {}, not a struct of columns", type_debug(root.type));

  std::vector<ArrayRef> batches;
  for (;;) {
    ArrowArray next{};
    if (int rc = s.c.get_next(&s.c, &next); rc != 0) return c_data_error("{}", stream_error(s.c, "get_next", rc));
    // A null release marks the end of the stream. It has to be tested before import_array, which
    // treats a released array as an error.
    if (!next.release) break;
    ArrayRef batch = TRY(import_array(&next, root.type));
    // A batch that contradicts its children is refused before any of its
    // buffers is read: its bitmap is only as long as the rows it declares.
    TRY(check_batch_rows(*batch));
    // A column has no place for a null that covers a whole row of the batch, so such a batch is
    // refused.
    if (validity_of(*batch).present()) return invalid("a record batch cannot have nulls at the top level");
    batches.push_back(std::move(batch));
  }

  ImportedTable t;
  for (size_t f = 0; f < root.type.children.size(); ++f) {
    // Column names are text: a name that is not UTF-8 could never be shown.
    if (!is_utf8(root.type.children[f].name))
      return c_data_error("field {} has a name that is not UTF-8: {}", f,
                          text::quote_debug(root.type.children[f].name));
    t.names.push_back(root.type.children[f].name);
    // A stream without batches still yields one column per field, with no rows and the type the
    // schema gives it.
    if (batches.empty()) {
      t.columns.push_back(TRY(column_from_arrow(empty_array(root.type.children[f].type))));
      continue;
    }
    core::Column col = TRY(column_from_arrow(TRY(batch_column(*batches[0], f))));
    // The first batch's column is the start and later ones are appended in order: batches of 3 and
    // 2 rows give a column of 5.
    for (size_t b = 1; b < batches.size(); ++b) {
      core::Column more = TRY(column_from_arrow(TRY(batch_column(*batches[b], f))));
      if (auto r = col.append(more); !r) return invalid("{}", r.error().text);
    }
    t.columns.push_back(std::move(col));
  }
  return t;
}

}  // namespace tarvo::arrow
