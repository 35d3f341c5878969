/*
 * Gives a control a name and description for screen readers while leaving its other accessibility
 * answers to the system. SetAccessibleTexts stores the two texts on the heap and hooks the control
 * with AnswerReaders, a window subclass that owns them until the control is destroyed. When a
 * reader asks for the control's client object, AnswerReaders creates the system's standard object,
 * wraps it in an Accessible and returns that. The wrapper answers for name and description from
 * its own copy of the texts and forwards the other accessibility calls to the wrapped object.
 */
#include "ui/win32/accessible_win32.h"

// After <windows.h>, which they build on.
#include <commctrl.h>
#include <oleacc.h>

#include <utility>

namespace qz::ui::win32 {
namespace {

// An empty string means that there is no text of our own, so the system's answer is used for it.
struct Texts {
  std::wstring name;
  std::wstring description;
};

// The system's object for a control, with the name and description of
// Texts for the control itself; everything else is the system's answer.
class Accessible final : public IAccessible {
 public:
  // Takes over the caller's reference to inner without adding one; the destructor releases it.
  Accessible(IAccessible* inner, const Texts& texts) : inner_(inner), texts_(texts) {}
  Accessible(const Accessible&) = delete;
  Accessible& operator=(const Accessible&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible)) {
      *object = static_cast<IAccessible*>(this);
      // The caller gets a reference of its own and must release it.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    // Other interfaces are refused rather than passed to inner_, whose pointer would lead callers
    // past this wrapper.
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG refs = InterlockedDecrement(&refs_);
    if (refs == 0) delete this;
    // Returns the local count, because the object and its refs_ may be gone by now.
    return static_cast<ULONG>(refs);
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    return inner_->GetTypeInfoCount(count);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
    return inner_->GetTypeInfo(index, locale, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override {
    return inner_->GetIDsOfNames(iid, names, count, locale, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                   UINT* wrong_argument) override {
    return inner_->Invoke(id, iid, locale, flags, params, result, exception, wrong_argument);
  }

  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    return inner_->get_accParent(parent);
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
    return inner_->get_accChildCount(count);
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
    return inner_->get_accChild(child, object);
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    // A child element inside the control, such as one with id 1, keeps the system's name; only the
    // control itself takes ours.
    if (IsSelf(child) && !texts_.name.empty()) return Give(texts_.name, name);
    return inner_->get_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return inner_->get_accValue(child, value);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    if (IsSelf(child) && !texts_.description.empty()) return Give(texts_.description, description);
    return inner_->get_accDescription(child, description);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    return inner_->get_accRole(child, role);
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    return inner_->get_accState(child, state);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    return inner_->get_accHelp(child, help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
    return inner_->get_accHelpTopic(file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    return inner_->get_accKeyboardShortcut(child, shortcut);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override {
    return inner_->get_accFocus(child);
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
    return inner_->get_accSelection(children);
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    return inner_->get_accDefaultAction(child, action);
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
    return inner_->accSelect(flags, child);
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                        VARIANT child) override {
    return inner_->accLocation(left, top, width, height, child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    return inner_->accNavigate(direction, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG left, LONG top, VARIANT* child) override {
    return inner_->accHitTest(left, top, child);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    return inner_->accDoDefaultAction(child);
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
    return inner_->put_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    return inner_->put_accValue(child, value);
  }

 private:
  // Private, so that the object can be neither placed on the stack nor deleted from outside: it
  // ends through Release.
  ~Accessible() { inner_->Release(); }

  static bool IsSelf(const VARIANT& child) {
    // The type is checked first, since lVal holds a child id only when vt is VT_I4.
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
  }
  // Hands out a fresh copy that the caller must free with SysFreeString. If the allocation fails,
  // out is left null.
  static HRESULT Give(const std::wstring& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocString(text.c_str());
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  IAccessible* inner_;
  // A copy, not a pointer: a reader may hold this object after the control is destroyed and
  // AnswerReaders has deleted the original.
  Texts texts_;
  // Starts at 1 for the reference held by the creator, which AnswerReaders gives up after
  // LresultFromObject.
  LONG refs_ = 1;
};

// Together with the procedure's address this identifies the subclass, so setting and removing it
// must use the same value.
constexpr UINT_PTR kSubclassId = 0x5A31;

LRESULT CALLBACK AnswerReaders(HWND control, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                               DWORD_PTR data) {
  auto* texts = reinterpret_cast<Texts*>(data);
  // OBJID_CLIENT is a negative 32-bit number. The cast drops the upper half of a 64-bit lparam, so
  // 0x00000000FFFFFFFC and 0xFFFFFFFFFFFFFFFC both match as -4. If the standard object cannot be
  // created, the message goes on to the default handling below.
  if (message == WM_GETOBJECT && static_cast<LONG>(lparam) == OBJID_CLIENT) {
    IAccessible* inner = nullptr;
    if (SUCCEEDED(CreateStdAccessibleObject(control, OBJID_CLIENT, __uuidof(IAccessible),
                                            reinterpret_cast<void**>(&inner)))) {
      auto* object = new Accessible(inner, *texts);
      const LRESULT result = LresultFromObject(__uuidof(IAccessible), wparam, object);
      // LresultFromObject keeps the object alive for the reader by itself, so the creator's
      // reference is dropped here; without this the object would leak.
      object->Release();
      return result;
    }
  } else if (message == WM_NCDESTROY) {
    // WM_NCDESTROY is the last message a window gets, so the texts are freed here and not used
    // again. The message still travels on to the control's own procedure below.
    RemoveWindowSubclass(control, AnswerReaders, kSubclassId);
    delete texts;
  }
  return DefSubclassProc(control, message, wparam, lparam);
}

}  // namespace

void SetAccessibleTexts(HWND control, std::wstring name, std::wstring description) {
  auto* texts = new Texts{std::move(name), std::move(description)};
  // On success the subclass owns texts and frees them at WM_NCDESTROY. On failure nothing else
  // knows of them, so they are deleted here and the control keeps the system's answers.
  if (!SetWindowSubclass(control, AnswerReaders, kSubclassId, reinterpret_cast<DWORD_PTR>(texts)))
    delete texts;
}

}  // namespace qz::ui::win32
