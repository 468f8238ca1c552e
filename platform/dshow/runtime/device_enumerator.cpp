/*
 * Builds the device enumerator from three cooperating COM objects over the registry.
 * CreateClassEnumerator reads the subkey names under a category's instances key once, into a
 * shared immutable list. MonikerEnum walks that list with its own position, and each Next makes a
 * DeviceMoniker that holds the full key path of one entry. That moniker either hands out a new
 * RegistryPropertyBag over the same path, or reads the entry's CLSID value and creates the filter.
 * Keys are opened anew on each call, so values reflect the registry at that moment, while the set
 * of entries stays as it was when enumeration began.
 */
#include "device_enumerator.h"

#include <streams.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "filter_mapper.h"
#include "runtime_support.h"

namespace vireo::dshow::runtime {
namespace {

// Hands out the interface `object` implements with one reference, or
// nullptr when `object` could not be made.
template <class Interface, class Object>
Interface* FirstReference(Object* object) {
  if (object == nullptr) return nullptr;
  object->NonDelegatingAddRef();
  return static_cast<Interface*>(object);
}

// The values of one registration, read and written through the registry.
class RegistryPropertyBag : public CUnknown, public IPropertyBag {
 public:
  explicit RegistryPropertyBag(std::string path)
      : CUnknown(nullptr, nullptr), path_(std::move(path)) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IPropertyBag) return GetInterface(static_cast<IPropertyBag*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  STDMETHODIMP Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog*) override {
    if (pszPropName == nullptr || pVar == nullptr) return E_POINTER;
    RegistryKey key;
    // The key is opened for each read, so the next Read sees a value changed in the registry.
    LSTATUS status = key.Open(HKEY_CLASSES_ROOT, path_, KEY_READ);
    if (status != ERROR_SUCCESS) return HResultFromStatus(status);
    DWORD type = REG_NONE;
    std::string bytes;
    // Property names are passed to the registry as UTF-8.
    status = key.Query(Utf8FromWide(pszPropName).c_str(), &type, &bytes);
    // A property the bag does not hold.
    if (status == ERROR_FILE_NOT_FOUND) return E_INVALIDARG;
    if (status != ERROR_SUCCESS) return HResultFromStatus(status);

    const VARTYPE wanted = pVar->vt;
    // A string is returned for an empty or BSTR request, and the caller owns the new BSTR.
    if (type == REG_SZ && (wanted == VT_EMPTY || wanted == VT_BSTR)) {
      while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
      BSTR text = SysAllocString(WideFromUtf8(bytes).c_str());
      if (text == nullptr) return E_OUTOFMEMORY;
      pVar->vt = VT_BSTR;
      pVar->bstrVal = text;
      return S_OK;
    }
    // A DWORD value is converted only when it is exactly four bytes.
    if (type == REG_DWORD && bytes.size() == sizeof(DWORD)) {
      DWORD value = 0;
      std::memcpy(&value, bytes.data(), sizeof(value));
      switch (wanted) {
        // An untyped request gets VT_I4, so 0xFFFFFFFF reads back as -1.
        case VT_EMPTY:
        case VT_I4:
          pVar->vt = VT_I4;
          pVar->lVal = static_cast<LONG>(value);
          return S_OK;
        case VT_UI4:
          // For VT_UI4, VT_INT and VT_UINT, the caller's vt already names the member being filled,
          // so only the value is set.
          pVar->ulVal = value;
          return S_OK;
        case VT_INT:
          pVar->intVal = static_cast<INT>(value);
          return S_OK;
        case VT_UINT:
          pVar->uintVal = value;
          return S_OK;
        default:
          break;
      }
    }
    // Binary values would need a SAFEARRAY, which this platform does not
    // provide; other conversions are not offered either.
    return DISP_E_TYPEMISMATCH;
  }

  STDMETHODIMP Write(LPCOLESTR pszPropName, VARIANT* pVar) override {
    if (pszPropName == nullptr || pVar == nullptr) return E_POINTER;
    RegistryKey key;
    LSTATUS status = key.Open(HKEY_CLASSES_ROOT, path_, KEY_WRITE);
    if (status != ERROR_SUCCESS) return HResultFromStatus(status);
    std::string name = Utf8FromWide(pszPropName);
    switch (pVar->vt) {
      case VT_BSTR:
        status = key.SetString(name.c_str(), Utf8FromWide(pVar->bstrVal));
        break;
      case VT_I4:
      case VT_UI4:
        // VT_I4 and VT_UI4 share the same 32 bits, so both are stored as one DWORD: -1 is written
        // as 0xFFFFFFFF.
        status = key.SetDword(name.c_str(), pVar->ulVal);
        break;
      default:
        return DISP_E_BADVARTYPE;
    }
    return HResultFromStatus(status);
  }

 private:
  const std::string path_;
};

class DeviceMoniker : public CUnknown, public IMoniker {
 public:
  DeviceMoniker(REFCLSID category, std::string instance)
      : CUnknown(nullptr, nullptr),
        path_(CategoryInstancesPath(category) + "\\" + std::move(instance)) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IMoniker) return GetInterface(static_cast<IMoniker*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  // The bind context and the left moniker are ignored.
  STDMETHODIMP BindToObject(IBindCtx*, IMoniker*, REFIID riidResult, void** ppvResult) override {
    if (ppvResult == nullptr) return E_POINTER;
    *ppvResult = nullptr;
    RegistryKey key;
    LSTATUS status = key.Open(HKEY_CLASSES_ROOT, path_, KEY_READ);
    std::string text;
    if (status == ERROR_SUCCESS) status = key.QueryString("CLSID", &text);
    // A missing key or a missing CLSID value comes back as the registry status turned into an
    // HRESULT.
    if (status != ERROR_SUCCESS) return HResultFromStatus(status);
    CLSID clsid = GUID_NULL;
    HRESULT hr = CLSIDFromString(WideFromUtf8(text).c_str(), &clsid);
    if (FAILED(hr)) return hr;
    // The filter is created in process with no outer unknown, asking directly for the requested
    // interface.
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riidResult, ppvResult);
  }

  STDMETHODIMP BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppvObj) override {
    if (ppvObj == nullptr) return E_POINTER;
    *ppvObj = nullptr;
    // Only a property bag is offered as storage, and each call makes a new bag over the same path.
    if (riid != IID_IPropertyBag) return E_NOINTERFACE;
    IPropertyBag* bag = FirstReference<IPropertyBag>(new (std::nothrow) RegistryPropertyBag(path_));
    if (bag == nullptr) return E_OUTOFMEMORY;
    *ppvObj = bag;
    return S_OK;
  }

 private:
  const std::string path_;
};

// One entry of the enumerator's snapshot: the category asked for and one subkey name under it.
struct Registration {
  CLSID category;
  std::string instance;
};
using RegistrationList = std::shared_ptr<const std::vector<Registration>>;

class MonikerEnum : public CUnknown, public IEnumMoniker {
 public:
  // The list is shared read-only between an enumerator and its clones; only position_ belongs to
  // each enumerator.
  MonikerEnum(RegistrationList list, size_t position)
      : CUnknown(nullptr, nullptr), list_(std::move(list)), position_(position) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IEnumMoniker) return GetInterface(static_cast<IEnumMoniker*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  STDMETHODIMP Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) override {
    if (rgelt == nullptr) return E_POINTER;
    // The fetched count may be omitted only when at most one moniker is asked for.
    if (celt > 1 && pceltFetched == nullptr) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    ULONG fetched = 0;
    // With 3 entries left and celt 5, three monikers are returned, *pceltFetched is 3 and the
    // result is S_FALSE. With celt 0, the result is S_OK with nothing fetched.
    while (fetched < celt && position_ < list_->size()) {
      const Registration& entry = (*list_)[position_];
      IMoniker* moniker = CreateDeviceMoniker(entry.category, entry.instance);
      if (moniker == nullptr) {
        // On failure the monikers made by this call are released, so the caller receives none.
        for (ULONG i = 0; i < fetched; ++i) rgelt[i]->Release();
        if (pceltFetched != nullptr) *pceltFetched = 0;
        return E_OUTOFMEMORY;
      }
      rgelt[fetched++] = moniker;
      ++position_;
    }
    if (pceltFetched != nullptr) *pceltFetched = fetched;
    return fetched == celt ? S_OK : S_FALSE;
  }

  STDMETHODIMP Skip(ULONG celt) override {
    std::lock_guard lock(mutex_);
    // position_ never exceeds the list size, so this subtraction cannot wrap.
    size_t left = list_->size() - position_;
    // Skipping past the end stops at the end. From position 2 of 5, Skip(4) leaves position 5 and
    // returns S_FALSE, while Skip(3) reaches the same place with S_OK.
    if (celt > left) {
      position_ = list_->size();
      return S_FALSE;
    }
    position_ += celt;
    return S_OK;
  }

  STDMETHODIMP Reset() override {
    std::lock_guard lock(mutex_);
    position_ = 0;
    return S_OK;
  }

  STDMETHODIMP Clone(IEnumMoniker** ppenum) override {
    if (ppenum == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *ppenum = FirstReference<IEnumMoniker>(new (std::nothrow) MonikerEnum(list_, position_));
    return *ppenum != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::mutex mutex_;
  const RegistrationList list_;
  size_t position_;
};

}  // namespace

IMoniker* CreateDeviceMoniker(REFCLSID category, const std::string& instance) {
  return FirstReference<IMoniker>(new (std::nothrow) DeviceMoniker(category, instance));
}

CUnknown* WINAPI SystemDeviceEnum::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  auto* enumerator = new (std::nothrow) SystemDeviceEnum(outer, phr);
  // On success, phr holds whatever the constructor left there.
  if (enumerator == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
  return enumerator;
}

SystemDeviceEnum::SystemDeviceEnum(LPUNKNOWN outer, HRESULT* phr) : CUnknown(nullptr, outer, phr) {}

STDMETHODIMP SystemDeviceEnum::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_ICreateDevEnum) return GetInterface(static_cast<ICreateDevEnum*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// dwFlags is not used.
STDMETHODIMP SystemDeviceEnum::CreateClassEnumerator(REFCLSID clsidDeviceClass,
                                                     IEnumMoniker** ppEnumMoniker, DWORD) {
  if (ppEnumMoniker == nullptr) return E_POINTER;
  *ppEnumMoniker = nullptr;
  RegistryKey instances;
  LSTATUS status =
      instances.Open(HKEY_CLASSES_ROOT, CategoryInstancesPath(clsidDeviceClass), KEY_READ);
  // A category with no instances key is not an error: the call returns S_FALSE and no enumerator.
  if (status == ERROR_FILE_NOT_FOUND) return S_FALSE;
  if (status != ERROR_SUCCESS) return HResultFromStatus(status);

  auto list = std::make_shared<std::vector<Registration>>();
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD size = sizeof(name);
    // On success, size holds the name's length without the terminator, which is what the string
    // copies. A name that does not fit the 256-byte buffer ends the whole call with an error.
    status = RegEnumKeyExA(instances.Get(), index, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    // Any other enumeration failure discards the entries read so far.
    if (status != ERROR_SUCCESS) return HResultFromStatus(status);
    list->push_back({clsidDeviceClass, std::string(name, size)});
  }
  if (list->empty()) return S_FALSE;
  *ppEnumMoniker = FirstReference<IEnumMoniker>(new (std::nothrow) MonikerEnum(list, 0));
  return *ppEnumMoniker != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace vireo::dshow::runtime
