#pragma once
// Classes built from method blocks.
//
// A class is one `constinit host::Class` object (see python/classes.hpp). Any
// source file adds methods, properties, class attributes and slots to it with
// a block, defined at namespace scope; the block links itself into the class's
// registry when the library loads, and the type is built from every block of
// the class on first use (PyType_FromSpec: immutable, no subclassing, no GC,
// no instance dict). A name or slot defined in two blocks of one class fails the build.
//
//   // frame_reshape.cpp
//   namespace {
//   PyResult<Ref> head(Obj<FrameState>& self, const Args& a) { ... }
//   PyResult<Ref> columns(Obj<FrameState>& self) { ... }
//   PyResult<Py_ssize_t> length(Obj<FrameState>& self) { ... }
//   PyResult<Ref> add(PyObject* a, PyObject* b) { ... }   // number slots get both operands raw
//
//   constexpr Sig kHead{"head", {{"n", "5"}}};
//
//   const Block block(cls::DataFrame, [](BlockDef& b) {
//     b.state<FrameState>();           // exactly one block per class names the instance state
//     b.method<head, kHead>("Return the first `n` rows.");   // "head($self, n=5)\n--\n\n..."
//     b.method<fulfill>("fulfill", "Refresh ...");            // no parameters: METH_NOARGS
//     b.static_method<from_pandas, kFromPandas>("...");      // PyResult<Ref>(const Args&)
//     b.constructor<make, kNew>();                          // tp_new from a Sig, for DataFrame/Timestamp
//     b.getter<columns>("columns");                           // read-only property
//     b.slot<length>(Py_mp_length);
//     b.slot<add>(Py_nb_add);
//     b.class_attr("s1", make_s1);                            // PyResult<Ref>(PyTypeObject*), after the type exists
//   });
//   }  // namespace
//
// Slot implementations take `Obj<S>&` for the receiver and `PyObject*`, `int`
// or `Py_ssize_t` for the rest, and return PyResult<Ref> (an object),
// PyResult<bool> (an inquiry), PyResult<Py_ssize_t> (a length or hash) or
// PyResult<void> (a store), following the slot's C signature:
//   tp_repr, tp_str, tp_iter        PyResult<Ref>(Obj<S>&)
//   tp_richcompare                  PyResult<Ref>(Obj<S>&, PyObject* other, int op)
//   mp_subscript                    PyResult<Ref>(Obj<S>&, PyObject* key)
//   mp_ass_subscript                PyResult<void>(Obj<S>&, PyObject* key, PyObject* value)  // value nullptr: del
//   mp_length, tp_hash              PyResult<Py_ssize_t>(Obj<S>&)
//   nb_bool, sq_contains            PyResult<bool>(Obj<S>&) / (Obj<S>&, PyObject*)
//   nb_add, nb_and, ... (binary)    PyResult<Ref>(PyObject* left, PyObject* right)  // either may be ours
//   nb_invert (unary)               PyResult<Ref>(Obj<S>&)
// Instances are made with `create<S>(cls, args...)` (S aggregate-initialised
// from args); a constructor is `PyResult<Ref>(PyTypeObject*, const Args&)`
// that returns `create_in<S>(type, ...)`.
// Module functions are blocks of the module's own registry (`cls::Module`):
// `b.function<impl, kSig>("doc")` with `PyResult<Ref> impl(const Args&)`, and
// `b.class_attr(name, make)` for attributes.
#include <atomic>
#include <cstddef>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "python/host/args.hpp"
#include "python/host/borrow.hpp"
#include "python/host/error.hpp"
#include "python/host/once.hpp"

namespace tarvo::python::host {

// The instance layout of a class whose state record is S.
template <class S>
struct Obj {
  PyObject ob_base;
  BorrowFlag flag;
  S state;

  PyResult<BorrowFlag::Guard> borrow() { return flag.shared(); }
  PyResult<BorrowFlag::Guard> borrow_mut() { return flag.exclusive(); }
  std::optional<BorrowFlag::Guard> try_borrow() { return flag.try_shared(); }
  std::optional<BorrowFlag::Guard> try_borrow_mut() { return flag.try_exclusive(); }
  PyObject* py() { return &ob_base; }
};

// A class with no state record of its own.
struct NoState {};

// A method signature: the Python name and its parameter table.
template <size_t N>
struct Sig {
  static_assert(N <= kMaxParams, "the argument matcher holds at most kMaxParams values");
  const char* name;
  Param params[N];
};

class Block;
class BlockDef;

class Class {
 public:
  // `module` is the part before the dot of the qualified name ("builtins" or
  // "tarvo_native"); `signature` the class's text signature, or nullptr.
  constexpr Class(const char* name, const char* module, const char* doc, const char* signature = nullptr)
      : name_(name), module_(module), doc_(doc), signature_(signature) {}
  Class(const Class&) = delete;
  Class& operator=(const Class&) = delete;

  const char* name() const { return name_; }
  // The type object, built from the registry on first use (borrowed).
  PyResult<PyTypeObject*> type();
  // Whether `o` is an instance of this class (false before the type exists).
  bool is_instance(PyObject* o) const { return type_.get() && Py_TYPE(o) == reinterpret_cast<PyTypeObject*>(type_.get()); }
  // Every block's definitions collected (used for the type and module functions).
  PyResult<void> collect(BlockDef& into) const;
  // The state record named by this class's blocks, checked by create<S>().
  const void* state_tag() const { return state_tag_; }

 private:
  friend class Block;
  const char* name_;
  const char* module_;
  const char* doc_;
  const char* signature_;
  std::atomic<Block*> head_{nullptr};
  Once type_;
  const void* state_tag_ = nullptr;
};

class Block {
 public:
  using Fill = void (*)(BlockDef&);
  Block(Class& cls, Fill fill);
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

 private:
  friend class Class;
  Fill fill_;
  Block* next_ = nullptr;
};

template <class S>
inline constexpr char state_tag_of = 0;

namespace detail {

template <class T>
struct In;  // one C parameter of a slot -> the implementation's parameter
template <class S>
struct In<Obj<S>&> {
  using C = PyObject*;
  static Obj<S>& from(PyObject* o) { return *reinterpret_cast<Obj<S>*>(o); }
};
template <>
struct In<PyObject*> {
  using C = PyObject*;
  static PyObject* from(PyObject* o) { return o; }
};
template <>
struct In<int> {
  using C = int;
  static int from(int v) { return v; }
};
template <>
struct In<Py_ssize_t> {
  using C = Py_ssize_t;
  static Py_ssize_t from(Py_ssize_t v) { return v; }
};

template <class R>
struct Out;
template <>
struct Out<PyResult<Ref>> {
  using C = PyObject*;
  static C ok(Ref r) { return r.release(); }
  static constexpr C fail = nullptr;
};
template <>
struct Out<PyResult<bool>> {
  using C = int;
  static C ok(bool b) { return b ? 1 : 0; }
  static constexpr C fail = -1;
};
template <>
struct Out<PyResult<Py_ssize_t>> {  // lengths and hashes; -1 is reserved for errors
  using C = Py_ssize_t;
  static C ok(Py_ssize_t v) { return v == -1 ? -2 : v; }
  static constexpr C fail = -1;
};

template <auto F, class Sig = decltype(F)>
struct SlotFn;
template <auto F, class R, class... A>
struct SlotFn<F, R (*)(A...)> {
  static typename Out<R>::C call(typename In<A>::C... c) {
    R r = F(In<A>::from(c)...);
    if (!r) {
      std::move(r).error().raise();
      return Out<R>::fail;
    }
    return Out<R>::ok(std::move(*r));
  }
};
template <auto F, class... A>
struct SlotFn<F, PyResult<void> (*)(A...)> {
  static int call(typename In<A>::C... c) {
    PyResult<void> r = F(In<A>::from(c)...);
    if (!r) {
      std::move(r).error().raise();
      return -1;
    }
    return 0;
  }
};

inline PyObject* finish(PyResult<Ref>&& r) {
  if (!r) return std::move(r).error().raise();
  return r->release();
}

template <auto F, class Sig = decltype(F)>
struct NoArgs;
template <auto F, class S>
struct NoArgs<F, PyResult<Ref> (*)(Obj<S>&)> {
  static PyObject* call(PyObject* self, PyObject*) { return finish(F(*reinterpret_cast<Obj<S>*>(self))); }
};
template <auto F>
struct NoArgs<F, PyResult<Ref> (*)()> {
  static PyObject* call(PyObject*, PyObject*) { return finish(F()); }
};

template <auto F, const auto& S, class Sig = decltype(F)>
struct Fast;
template <auto F, const auto& S, class St>
struct Fast<F, S, PyResult<Ref> (*)(Obj<St>&, const Args&)> {
  static inline PyObject* names[kMaxParams] = {};
  static PyObject* call(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args a;
    if (kwnames || !a.match_positional(S.params, args, nargs)) {
      if (auto m = a.match(S.name, S.params, args, nargs, kwnames, names); !m) return std::move(m).error().raise();
    }
    return finish(F(*reinterpret_cast<Obj<St>*>(self), a));
  }
};
template <auto F, const auto& S>
struct Fast<F, S, PyResult<Ref> (*)(const Args&)> {
  static inline PyObject* names[kMaxParams] = {};
  static PyObject* call(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args a;
    if (kwnames || !a.match_positional(S.params, args, nargs)) {
      if (auto m = a.match(S.name, S.params, args, nargs, kwnames, names); !m) return std::move(m).error().raise();
    }
    return finish(F(a));
  }
};

template <auto F, const auto& S>
struct New {
  static PyObject* call(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    Args a;
    if (auto m = a.match_call(S.name, S.params, args, kwargs); !m) return std::move(m).error().raise();
    return finish(F(type, a));
  }
};

template <auto F, class Sig = decltype(F)>
struct Getter;
template <auto F, class S>
struct Getter<F, PyResult<Ref> (*)(Obj<S>&)> {
  static PyObject* call(PyObject* self, void*) { return finish(F(*reinterpret_cast<Obj<S>*>(self))); }
};

template <class S>
void dealloc(PyObject* self) {
  PyTypeObject* tp = Py_TYPE(self);
  reinterpret_cast<Obj<S>*>(self)->state.~S();
  tp->tp_free(self);
  Py_DECREF(tp);
}

}  // namespace detail

// The method table stores every calling convention as PyCFunction.
template <class Fn>
PyCFunction as_cfunction(Fn* fn) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn));
}

// What a block contributes; filled by the block's function when its class's
// type is built.
class BlockDef {
 public:
  using MakeAttr = PyResult<Ref> (*)(PyTypeObject*);
  struct Attr {
    const char* name;
    MakeAttr make;
  };

  template <auto F>
  void method(const char* name, const char* doc) {
    add_method(name, as_cfunction(+detail::NoArgs<F>::call), METH_NOARGS,
               render_doc(name, "$self", {}, doc));
  }
  template <auto F, const auto& S>
  void method(const char* doc) {
    add_method(S.name, as_cfunction(+detail::Fast<F, S>::call), METH_FASTCALL | METH_KEYWORDS,
               render_doc(S.name, "$self", S.params, doc));
  }
  template <auto F>
  void static_method(const char* name, const char* doc) {
    add_method(name, as_cfunction(+detail::NoArgs<F>::call), METH_NOARGS | METH_STATIC,
               render_doc(name, "", {}, doc));
  }
  template <auto F, const auto& S>
  void static_method(const char* doc) {
    add_method(S.name, as_cfunction(+detail::Fast<F, S>::call),
               METH_FASTCALL | METH_KEYWORDS | METH_STATIC, render_doc(S.name, "", S.params, doc));
  }
  template <auto F, const auto& S>
  void function(const char* doc) {
    add_method(S.name, as_cfunction(+detail::Fast<F, S>::call), METH_FASTCALL | METH_KEYWORDS,
               render_doc(S.name, "", S.params, doc));
  }
  // The constructor (tp_new): PyResult<Ref> F(PyTypeObject*, const Args&),
  // making the instance with create_in<S>(type, ...).
  template <auto F, const auto& S>
  void constructor() {
    add_slot(Py_tp_new, reinterpret_cast<void*>(+detail::New<F, S>::call));
  }
  template <auto F>
  void getter(const char* name, const char* doc = nullptr) {
    add_getter(name, +detail::Getter<F>::call, doc);
  }
  template <auto F>
  void slot(int id) {
    add_slot(id, reinterpret_cast<void*>(+detail::SlotFn<F>::call));
  }
  // A slot written directly against the C API.
  void raw_slot(int id, void* fn) { add_slot(id, fn); }
  void class_attr(const char* name, MakeAttr make) { attrs.push_back({name, make}); }
  template <class S>
  void state() {
    state_tag = &state_tag_of<S>;
    basicsize = sizeof(Obj<S>);
    dealloc = &detail::dealloc<S>;
    ++state_count;
  }

  // Collected definitions (read by the type builder).
  std::vector<PyMethodDef> methods;
  std::vector<PyGetSetDef> getters;
  std::vector<PyType_Slot> slots;
  std::vector<Attr> attrs;
  const void* state_tag = &state_tag_of<NoState>;
  size_t basicsize = sizeof(Obj<NoState>);
  destructor dealloc = &detail::dealloc<NoState>;
  int state_count = 0;

 private:
  void add_method(const char* name, PyCFunction fn, int flags, std::string doc);
  void add_getter(const char* name, ::getter fn, const char* doc);
  void add_slot(int id, void* fn) { slots.push_back({id, fn}); }
};

// A new instance of the type `tp` holding S{args...}: for tp_new slots and
// class-attribute makers, which receive the type.
template <class S, class... A>
PyResult<Ref> create_in(PyTypeObject* tp, A&&... args) {
  PyObject* o = tp->tp_alloc(tp, 0);
  if (!o) return python_error();
  auto* obj = reinterpret_cast<Obj<S>*>(o);
  new (&obj->flag) BorrowFlag();
  new (&obj->state) S{std::forward<A>(args)...};
  return Ref::steal(o);
}

// A new instance of `cls` holding S{args...}.
template <class S, class... A>
PyResult<Ref> create(Class& cls, A&&... args) {
  PyTypeObject* tp = TRY(cls.type());
  if (cls.state_tag() != &state_tag_of<S>)
    return internal(fmt::format("internal error: entered unreachable code: {} does not hold this state", cls.name()));
  return create_in<S>(tp, std::forward<A>(args)...);
}

// `o` as an instance of `cls` holding S, or nullptr.
template <class S>
Obj<S>* cast(Class& cls, PyObject* o) {
  if (!cls.is_instance(o) || cls.state_tag() != &state_tag_of<S>) return nullptr;
  return reinterpret_cast<Obj<S>*>(o);
}

}  // namespace tarvo::python::host
