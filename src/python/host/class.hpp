#pragma once
// Classes and module functions built from typed signatures. Every Python
// callable of the module follows this one pattern:
//
//   struct FrameState { core::DataFrame frame; };
//   using FrameObj = Obj<FrameState>;
//
//   // A method with two parameters, the second defaulted: head($self, n, keep="first")
//   constexpr Sig kHead{"head", Borrow::Shared, Arg<int64_t>{"n"}, Arg<std::string_view>{"keep", "first"}};
//   PyResult<Ref> head(FrameObj& self, int64_t n, std::string_view keep) { ... }
//
//   // No parameters: METH_NOARGS, fulfill($self). Exclusive: it writes the state.
//   constexpr Sig kFulfill{"fulfill", Borrow::Exclusive};
//   PyResult<Ref> fulfill(FrameObj& self) { ... }
//
//   // A read-only property and a slot name their borrow beside the function.
//   PyResult<Ref> shape(FrameObj& self) { ... }
//   PyResult<Py_ssize_t> length(FrameObj& self) { ... }
//   PyResult<Ref> add(PyObject* left, PyObject* right) { ... }   // binary slots: both operands raw
//
//   // The constructor (tp_new); its signature is the class's text signature.
//   constexpr Sig kNew{"DataFrame", Arg<PyObject*>{"data"}, Arg<std::optional<PyObject*>>{"columns"}};
//   PyResult<Ref> make(PyTypeObject* type, PyObject* data, std::optional<PyObject*> columns) {
//     return create_in<FrameState>(type, ...);
//   }
//
//   // A converter type of the class file's own: from_py, and py_text if it has defaults.
//   struct DTypeArg {
//     core::DType dtype;
//     static PyResult<DTypeArg> from_py(PyObject* o, std::string_view pname);   // arg_type_error(...) on failure
//     static std::string py_text(const DTypeArg& d) { return Convert<std::string_view>::text(core::dtype_name(d.dtype)); }
//   };
//   constexpr Sig kAstype{"astype", Borrow::Shared, Arg<DTypeArg>{"dtype", {core::DType::F64}}};
//
//   const Block block(cls::DataFrame, [](BlockDef& b) {
//     b.state<FrameState>();                  // exactly one block per class names the instance state
//     b.constructor<make, kNew>();
//     b.method<head, kHead>("Return the first `n` rows.");   // "head($self, n, keep=\"first\")\n--\n\n..."
//     b.method<fulfill, kFulfill>("Refresh ...");
//     b.getter<shape, Borrow::Shared>("shape");
//     b.slot<length, Borrow::Shared>(Py_mp_length);
//     b.slot<add>(Py_nb_add);
//     b.static_method<from_arrow, kFromArrow>("...");       // like a function: no receiver
//     b.class_attr("s1", make_s1);           // PyResult<Ref>(PyTypeObject*), after the type exists
//   });
//
//   // A module function: a block of the module's registry, no receiver.
//   constexpr Sig kLookback{"directive_lookback", Arg<std::string_view>{"directive"}};
//   PyResult<Ref> directive_lookback(std::string_view directive) { ... }
//   const Block fns(cls::Module, [](BlockDef& b) { b.function<directive_lookback, kLookback>("..."); });
//
// The function's parameters have exactly the signature's types (by value or
// const&); anything else fails to compile. The trampoline matches the call
// against the signature, takes the declared borrow of the receiver
// (RuntimeError "Already borrowed" / "Already mutably borrowed" when
// refused), converts the arguments in order, calls the function and raises
// its error. A C++ exception never crosses into the interpreter:
// std::bad_alloc becomes MemoryError, anything else RuntimeError
// "internal error: ...". Operands other than the receiver are borrowed
// inside the function with try_borrow().
//
// A block links itself into its class's registry when the library loads;
// the type is built from every block of the class on first use
// (PyType_FromSpec: immutable, no subclassing, no GC, no instance dict). A
// name or slot defined in two blocks of one class fails the build, and so
// does a function whose receiver holds another state than the class.
//
// Slot functions take the receiver as `Obj<S>&` and the rest as the C slot
// does, returning PyResult<Ref> (an object), PyResult<bool> (an inquiry),
// PyResult<Py_ssize_t> (a length or hash) or PyResult<void> (a store):
//   tp_repr, tp_str, tp_iter        PyResult<Ref>(Obj<S>&)
//   tp_richcompare                  PyResult<Ref>(Obj<S>&, PyObject* other, int op)
//   mp_subscript                    PyResult<Ref>(Obj<S>&, PyObject* key)
//   mp_ass_subscript                PyResult<void>(Obj<S>&, PyObject* key, PyObject* value)  // value nullptr: del
//   mp_length, tp_hash              PyResult<Py_ssize_t>(Obj<S>&)
//   nb_bool, sq_contains            PyResult<bool>(Obj<S>&) / (Obj<S>&, PyObject*)
//   nb_add, nb_and, ... (binary)    PyResult<Ref>(PyObject* left, PyObject* right)  // either may be ours
//   nb_invert (unary)               PyResult<Ref>(Obj<S>&)
// Instances are made with `create<S>(cls, args...)` (S aggregate-initialised
// from args), or `create_in<S>(type, ...)` in a constructor.
#include <atomic>
#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <tuple>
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

  // The receiver's own borrow is declared with its method, never taken here.
  // These raise: for an object reached through the receiver (an indexer's frame).
  PyResult<BorrowFlag::Guard> borrow() { return flag.shared(); }
  PyResult<BorrowFlag::Guard> borrow_mut() { return flag.exclusive(); }
  // These report: for operands and arguments.
  std::optional<BorrowFlag::Guard> try_borrow() { return flag.try_shared(); }
  std::optional<BorrowFlag::Guard> try_borrow_mut() { return flag.try_exclusive(); }
  PyObject* py() { return &ob_base; }
};

// A class with no state record of its own.
struct NoState {};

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

template <class Fn>
struct FnTraits;
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
  using Ret = R;
  using First = std::tuple_element_t<0, std::tuple<A..., void>>;
  using Params = std::tuple<std::remove_cvref_t<A>...>;  // by value or const&
};

template <class T>
struct ReceiverOf {
  static constexpr bool value = false;
};
template <class S>
struct ReceiverOf<Obj<S>&> {
  static constexpr bool value = true;
  using State = S;
};

// The receiver borrow of `B` held around `body`.
template <Borrow B, class S, class Body>
auto with_borrow(Obj<S>& self, Body&& body) -> decltype(body()) {
  if constexpr (B == Borrow::Shared) {
    auto g = self.flag.shared();
    if (!g) return std::unexpected(std::move(g).error());
    return body();
  } else if constexpr (B == Borrow::Exclusive) {
    auto g = self.flag.exclusive();
    if (!g) return std::unexpected(std::move(g).error());
    return body();
  } else {
    return body();
  }
}

// Converts the matched arguments `v` (nullptr: not given) in signature order
// and calls `call` with them; the first failure is returned.
template <const auto& S, size_t I = 0, class Call, class... Done>
PyResult<Ref> convert_and_call(PyObject* const* v, Call& call, Done&&... done) {
  if constexpr (I == std::remove_cvref_t<decltype(S)>::size) {
    return call(std::forward<Done>(done)...);
  } else {
    const auto& arg = std::get<I>(S.args);
    using T = typename std::remove_cvref_t<decltype(arg)>::type;
    if (!v[I]) return convert_and_call<S, I + 1>(v, call, std::forward<Done>(done)..., T(arg.value));
    PyResult<T> x = Convert<T>::from_py(v[I], arg.name);
    if (!x) return std::unexpected(std::move(x).error());
    return convert_and_call<S, I + 1>(v, call, std::forward<Done>(done)..., std::move(*x));
  }
}

// Whether F is PyResult<Ref>(Recv..., T...) for the signature's types T
// (each taken by value or const&): no silent conversion between them.
template <auto F, class SigT, class... Recv>
struct Accepts;
template <auto F, class... T, class... Recv>
struct Accepts<F, Sig<T...>, Recv...> {
  using Fn = FnTraits<decltype(F)>;
  static constexpr bool value = std::is_same_v<typename Fn::Ret, PyResult<Ref>> &&
                                std::is_same_v<typename Fn::Params, std::tuple<std::remove_cvref_t<Recv>..., T...>>;
};

template <const auto& S>
struct Checked {
  using SigT = std::remove_cvref_t<decltype(S)>;
  static_assert(S.well_formed(), "parameters go positional-only, normal, keyword-only; no required after a default");
  static_assert(S.shows_defaults(), "a default of this type needs Convert<T>::text (py_text) or .shown(\"...\")");
  static constexpr size_t N = SigT::size;
  static constexpr auto kParams = S.info();
  static constexpr SigInfo kInfo{S.name, kParams, S.positional()};
  static constexpr Py_ssize_t kRequired = static_cast<Py_ssize_t>(S.required_positional());
  static constexpr Py_ssize_t kPositional = static_cast<Py_ssize_t>(S.positional());
  static constexpr bool kFastPath = !S.any_required_keyword();
  static inline PyObject* interned[N ? N : 1] = {};

  // Fills v (N slots) from a fast call.
  static PyResult<void> match(PyObject** v, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    if (kFastPath && !kwnames && nargs >= kRequired && nargs <= kPositional) {
      for (Py_ssize_t i = 0; i < nargs; ++i) v[i] = args[i];
      for (size_t i = static_cast<size_t>(nargs); i < N; ++i) v[i] = nullptr;
      return {};
    }
    return match_fast(kInfo, v, args, nargs, kwnames, interned);
  }
};

inline PyObject* finish(PyResult<Ref>&& r) {
  if (!r) return std::move(r).error().raise();
  return r->release();
}

// The two calling conventions around `Run::run(self, v)`, where v holds the
// matched arguments (nullptr: not given).
template <const auto& S, class Run>
struct Entry {
  using C = Checked<S>;
  static PyObject* fast(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    try {
      PyObject* v[C::N];
      if (auto m = C::match(v, args, nargs, kwnames); !m) return std::move(m).error().raise();
      return finish(Run::run(self, v));
    } catch (...) {
      return raise_cpp_exception();
    }
  }
  static PyObject* noargs(PyObject* self, PyObject*) noexcept {
    try {
      return finish(Run::run(self, nullptr));
    } catch (...) {
      return raise_cpp_exception();
    }
  }
};

// An instance method: METH_NOARGS without parameters, else METH_FASTCALL | METH_KEYWORDS.
template <auto F, const auto& S>
struct Method : Entry<S, Method<F, S>> {
  using C = Checked<S>;
  using Self = typename FnTraits<decltype(F)>::First;
  static_assert(ReceiverOf<Self>::value, "a method's first parameter is its receiver, Obj<State>&");
  static_assert(Accepts<F, typename C::SigT, Self>::value,
                "the method must be PyResult<Ref>(Obj<S>&, T...) with the signature's parameter types");
  using State = typename ReceiverOf<Self>::State;

  static PyResult<Ref> run(PyObject* self, PyObject* const* v) {
    auto& obj = *reinterpret_cast<Obj<State>*>(self);
    return with_borrow<S.borrow>(obj, [&] {
      auto call = [&](auto&&... a) { return F(obj, std::forward<decltype(a)>(a)...); };
      return convert_and_call<S>(v, call);
    });
  }
};

// A module function or static method: no receiver.
template <auto F, const auto& S>
struct Function : Entry<S, Function<F, S>> {
  using C = Checked<S>;
  static_assert(S.borrow == Borrow::None, "a function has no receiver to borrow");
  static_assert(Accepts<F, typename C::SigT>::value,
                "the function must be PyResult<Ref>(T...) with the signature's parameter types");

  static PyResult<Ref> run(PyObject*, PyObject* const* v) {
    auto call = [](auto&&... a) { return F(std::forward<decltype(a)>(a)...); };
    return convert_and_call<S>(v, call);
  }
};

// tp_new: F(PyTypeObject*, T...).
template <auto F, const auto& S>
struct New {
  using C = Checked<S>;
  static_assert(S.borrow == Borrow::None, "a constructor has no receiver to borrow");
  static_assert(Accepts<F, typename C::SigT, PyTypeObject*>::value,
                "the constructor must be PyResult<Ref>(PyTypeObject*, T...) with the signature's parameter types");

  static PyObject* call(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    try {
      PyObject* v[C::N ? C::N : 1];
      if (auto m = match_call(C::kInfo, v, args, kwargs); !m) return std::move(m).error().raise();
      auto call = [&](auto&&... a) { return F(type, std::forward<decltype(a)>(a)...); };
      return finish(convert_and_call<S>(v, call));
    } catch (...) {
      return raise_cpp_exception();
    }
  }
};

// Slot functions: one C parameter -> the implementation's parameter.
template <class T>
struct In;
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
template <>
struct Out<PyResult<void>> {
  using C = int;
  static C ok() { return 0; }
  static constexpr C fail = -1;
};

// Marks a slot or getter whose function has no receiver to borrow.
struct NoReceiver {};

template <class R, class... A>
typename Out<R>::C deliver(R&& r) {
  if (!r) {
    std::move(r).error().raise();
    return Out<R>::fail;
  }
  if constexpr (std::is_same_v<R, PyResult<void>>) return Out<R>::ok();
  else return Out<R>::ok(std::move(*r));
}

template <auto F, auto B, class Fn = decltype(F)>
struct SlotFn;
template <auto F, auto B, class R, class... A>
struct SlotFn<F, B, R (*)(A...)> {
  using First = std::tuple_element_t<0, std::tuple<A...>>;
  static constexpr bool kReceiver = ReceiverOf<First>::value;
  static_assert(kReceiver == std::is_same_v<decltype(B), Borrow>,
                "name the receiver's borrow for a slot or getter on Obj<S>&, and none for raw operands");

  static typename Out<R>::C call(typename In<A>::C... c) noexcept {
    try {
      if constexpr (kReceiver) {
        auto& self = In<First>::from(std::get<0>(std::forward_as_tuple(c...)));
        return deliver<R>(with_borrow<B>(self, [&] { return F(In<A>::from(c)...); }));
      } else {
        return deliver<R>(F(In<A>::from(c)...));
      }
    } catch (...) {
      raise_cpp_exception();
      return Out<R>::fail;
    }
  }
};

template <auto F, Borrow B>
struct Getter {
  static PyObject* call(PyObject* self, void*) noexcept { return SlotFn<F, B>::call(self); }
};

// The last few instances of a state's class freed, their memory kept for
// the next instance of that class: a live loop makes and drops a series per
// read. Only the default allocator's memory is kept (the classes have no GC
// and no instance dict). Touched only while holding the interpreter lock.
template <class S>
struct Spare {
  struct Slot {
    PyObject* memory;
    PyTypeObject* type;
  };
  static constexpr size_t kMax = 8;
  inline static Slot slots[kMax];
  inline static size_t count = 0;

  static bool keep(PyObject* o, PyTypeObject* tp) {
    if (count == kMax || tp->tp_alloc != PyType_GenericAlloc || tp->tp_free != PyObject_Free ||
        (tp->tp_flags & Py_TPFLAGS_HAVE_GC))
      return false;
    slots[count++] = {o, tp};
    return true;
  }
  // Memory of an instance of `tp` made an object of that type, or nullptr.
  static PyObject* take(PyTypeObject* tp) {
    if (count == 0 || slots[count - 1].type != tp) return nullptr;
    PyObject* o = slots[--count].memory;
    return PyObject_Init(o, tp);
  }
};

template <class S>
void dealloc(PyObject* self) {
  PyTypeObject* tp = Py_TYPE(self);
  reinterpret_cast<Obj<S>*>(self)->state.~S();
  if (!Spare<S>::keep(self, tp)) tp->tp_free(self);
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
  // A function written for a receiver holding `state`, checked against the class.
  struct Receiver {
    const char* name;
    const void* state;
  };

  template <auto F, const auto& S>
  void method(const char* doc) {
    using M = detail::Method<F, S>;
    receivers.push_back({S.name, &state_tag_of<typename M::State>});
    if constexpr (M::C::N == 0)
      add_method(S.name, as_cfunction(+M::noargs), METH_NOARGS, render<S>("$self", doc));
    else
      add_method(S.name, as_cfunction(+M::fast), METH_FASTCALL | METH_KEYWORDS, render<S>("$self", doc));
  }
  template <auto F, const auto& S>
  void static_method(const char* doc) {
    add_function<F, S>(doc, METH_STATIC);
  }
  template <auto F, const auto& S>
  void function(const char* doc) {
    add_function<F, S>(doc, 0);
  }
  // tp_new; the signature becomes the class's text signature.
  template <auto F, const auto& S>
  void constructor() {
    add_slot(Py_tp_new, reinterpret_cast<void*>(+detail::New<F, S>::call));
    signature = render<S>("", "");
  }
  template <auto F, Borrow B>
  void getter(const char* name, const char* doc = nullptr) {
    using Self = typename detail::FnTraits<decltype(F)>::First;
    receivers.push_back({name, &state_tag_of<typename detail::ReceiverOf<Self>::State>});
    add_getter(name, +detail::Getter<F, B>::call, doc);
  }
  // Slots on the receiver name its borrow (`slot<repr, Borrow::Shared>`);
  // slots taking raw operands name none (`slot<add>`).
  template <auto F, auto B = detail::NoReceiver{}>
  void slot(int id) {
    using Slot = detail::SlotFn<F, B>;
    if constexpr (Slot::kReceiver)
      receivers.push_back({"slot", &state_tag_of<typename detail::ReceiverOf<typename Slot::First>::State>});
    add_slot(id, reinterpret_cast<void*>(+Slot::call));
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
  std::vector<Receiver> receivers;
  std::string signature;  // the constructor's, rendered as "Name(...)\n--\n\n"
  const void* state_tag = &state_tag_of<NoState>;
  size_t basicsize = sizeof(Obj<NoState>);
  destructor dealloc = &detail::dealloc<NoState>;
  int state_count = 0;

 private:
  template <auto F, const auto& S>
  void add_function(const char* doc, int flags) {
    using Fn = detail::Function<F, S>;
    if constexpr (Fn::C::N == 0)
      add_method(S.name, as_cfunction(+Fn::noargs), METH_NOARGS | flags, render<S>("", doc));
    else
      add_method(S.name, as_cfunction(+Fn::fast), METH_FASTCALL | METH_KEYWORDS | flags, render<S>("", doc));
  }
  void add_method(const char* name, PyCFunction fn, int flags, std::string doc);
  void add_getter(const char* name, ::getter fn, const char* doc);
  void add_slot(int id, void* fn) { slots.push_back({id, fn}); }
};

// A new instance of the type `tp` holding S{args...}: for tp_new slots and
// class-attribute makers, which receive the type.
template <class S, class... A>
PyResult<Ref> create_in(PyTypeObject* tp, A&&... args) {
  PyObject* o = detail::Spare<S>::take(tp);
  if (!o) o = tp->tp_alloc(tp, 0);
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
