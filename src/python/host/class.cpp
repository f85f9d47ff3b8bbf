/*
 * Builds a Python type from the blocks linked to a Class. Each block pushes itself onto the
 * class's list when constructed; on first use, type() has collect() run their fill functions into
 * one BlockDef and refuse conflicting definitions, then hands the merged tables to
 * PyType_FromSpec. The result is kept, so a block linked after a successful build no longer
 * reaches the type.
 */
#include "python/host/class.hpp"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>

namespace tarvo::python::host {
namespace {

// Type objects point into these tables for as long as the type lives, which
// is the life of the process.
const char* leak(std::string s) { return (new std::string(std::move(s)))->c_str(); }

PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
  std::string_view n = type->tp_name;
  // Keeps what follows the last dot: "tarvo_native.DataFrame" becomes "DataFrame", and a name
  // without a dot stays whole.
  if (auto dot = n.rfind('.'); dot != std::string_view::npos) n = n.substr(dot + 1);
  PyErr_SetString(PyExc_TypeError, fmt::format("No constructor defined for {}", n).c_str());
  return nullptr;
}

}  // namespace

Block::Block(Class& cls, Fill fill) : fill_(fill) {
  Block* head = cls.head_.load(std::memory_order_relaxed);
  do {
    // A failed exchange reloads `head`, so the link is set again on each attempt. The release
    // order publishes fill_ and next_ to the acquire load in collect().
    next_ = head;
  } while (!cls.head_.compare_exchange_weak(head, this, std::memory_order_release, std::memory_order_relaxed));
}

void BlockDef::add_method(const char* name, PyCFunction fn, int flags, std::string doc) {
  methods.push_back({name, fn, flags, leak(std::move(doc))});
}

// Unlike a method's doc, `doc` is stored without a copy, so it must live as long as the type.
void BlockDef::add_getter(const char* name, ::getter fn, const char* doc) {
  getters.push_back({name, fn, nullptr, doc, nullptr});
}

PyResult<void> Class::collect(BlockDef& into) const {
  for (Block* b = head_.load(std::memory_order_acquire); b; b = b->next_) b->fill_(into);
  std::set<std::string_view> names;
  // Methods, getters and class attributes share one namespace: a getter and a method both called
  // "shape" are refused.
  auto unique = [&](const char* n) -> PyResult<void> {
    if (!names.insert(n).second)
      return internal(fmt::format("internal error: entered unreachable code: {}.{} is defined twice", name_, n));
    return {};
  };
  for (const auto& m : into.methods) TRY(unique(m.ml_name));
  for (const auto& g : into.getters) TRY(unique(g.name));
  for (const auto& a : into.attrs) TRY(unique(a.name));
  std::set<int> ids;
  for (const auto& s : into.slots) {
    if (!ids.insert(s.slot).second)
      return internal(fmt::format("internal error: entered unreachable code: slot {} of {} is defined twice", s.slot, name_));
  }
  if (into.state_count > 1)
    return internal(fmt::format("internal error: entered unreachable code: {} names its state twice", name_));
  // The trampolines cast the receiver to Obj<S> unchecked, so a function written for another state
  // would read the wrong layout.
  for (const auto& r : into.receivers) {
    if (r.state != into.state_tag)
      return internal(fmt::format("internal error: entered unreachable code: {}.{} is written for another state", name_, r.name));
  }
  if (signature_ && !into.signature.empty())
    return internal(fmt::format("internal error: entered unreachable code: {} has two text signatures", name_));
  return {};
}

PyResult<PyTypeObject*> Class::type() {
  if (PyObject* t = type_.get()) return reinterpret_cast<PyTypeObject*>(t);
  PyObject* made = TRY(type_.get_or_init([&]() -> PyResult<Ref> {
    BlockDef d;
    TRY(collect(d));
    std::vector<PyType_Slot> slots = d.slots;
    if (!d.methods.empty()) {
      // Value-initialised with one extra entry, the zero sentinel that ends the table: two methods
      // take three entries.
      auto* m = new PyMethodDef[d.methods.size() + 1]();
      std::copy(d.methods.begin(), d.methods.end(), m);
      slots.push_back({Py_tp_methods, m});
    }
    if (!d.getters.empty()) {
      auto* g = new PyGetSetDef[d.getters.size() + 1]();
      std::copy(d.getters.begin(), d.getters.end(), g);
      slots.push_back({Py_tp_getset, g});
    }
    std::string doc = d.signature + doc_;
    if (signature_) doc = fmt::format("{}{}\n--\n\n{}", name_, signature_, doc_);
    if (!doc.empty()) slots.push_back({Py_tp_doc, const_cast<char*>(leak(std::move(doc)))});
    // Without a tp_new of its own the type would inherit object's, which makes instances without
    // constructing their state.
    if (std::none_of(slots.begin(), slots.end(), [](const PyType_Slot& s) { return s.slot == Py_tp_new; }))
      slots.push_back({Py_tp_new, reinterpret_cast<void*>(&no_constructor)});
    slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(d.dealloc)});
    // Terminates the array. It goes in before slots.data() is taken, as push_back may move the
    // storage.
    slots.push_back({0, nullptr});
    // Immutable, as built-in types are: Python code must not be able to swap
    // in a `__new__` that hands out instances whose state was never built.
    PyType_Spec sig{leak(fmt::format("{}.{}", module_, name_)), static_cast<int>(d.basicsize), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots.data()};
    Ref t = Ref::steal(PyType_FromSpec(&sig));
    if (!t) return python_error();
    state_tag_ = d.state_tag;
    auto* tp = reinterpret_cast<PyTypeObject*>(t.get());
    for (const auto& a : d.attrs) {
      Ref v = TRY(a.make(tp));
      // setattr refuses immutable types; the dictionary is still ours to fill.
      if (PyDict_SetItemString(tp->tp_dict, a.name, v.get()) < 0) return python_error();
    }
    // Writing to tp_dict directly bypasses the interpreter's attribute caches, so they are
    // invalidated here.
    if (!d.attrs.empty()) PyType_Modified(tp);
    return t;
  }));
  return reinterpret_cast<PyTypeObject*>(made);
}

}  // namespace tarvo::python::host
