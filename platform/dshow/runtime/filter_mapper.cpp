/*
 * Writes and deletes filter registrations and category listings under HKEY_CLASSES_ROOT.
 * CreateCategory, RegisterFilter and UnregisterFilter each build a key path from
 * CategoryInstancesPath plus one instance name. They then write that key through RegistryKey, or
 * remove it with RegDeleteTreeA. RegisterFilter checks the REGFILTER2 with DescribeFilter and
 * stores EncodeFilterData's bytes; on success it can return a device moniker for the new key. The
 * object keeps no state between calls beyond what CUnknown holds. EnumMatchingFilters returns
 * E_NOTIMPL.
 */
#include "filter_mapper.h"

#include <streams.h>
#include <uuids.h>

#include <new>
#include <string>

#include "device_enumerator.h"
#include "filter_data.h"
#include "runtime_support.h"

namespace vireo::dshow::runtime {
namespace {

// An instance name is one registry key name.
bool ValidInstanceName(const std::string& name) {
  // The name becomes exactly one path component. A backslash would address a nested key. An empty
  // name would make the path the Instance key itself, so a delete would remove every instance. 255
  // is the registry's key-name limit; size() counts UTF-8 bytes, not characters.
  return !name.empty() && name.size() <= 255 && name.find('\\') == std::string::npos;
}

// With a null given name the filter's braced GUID text is used, so registering and unregistering
// with no instance name address the same key.
std::string InstanceName(LPCOLESTR given, REFCLSID filter) {
  return given != nullptr ? Utf8FromWide(given) : GuidText(filter);
}

}  // namespace

// The path is relative to HKEY_CLASSES_ROOT; a category GUID G yields "CLSID\{G}\Instance".
std::string CategoryInstancesPath(REFCLSID category) {
  return "CLSID\\" + GuidText(category) + "\\Instance";
}

// Nothrow new lets allocation failure come back as E_OUTOFMEMORY through phr instead of an
// exception crossing the COM boundary.
CUnknown* WINAPI FilterMapper::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  auto* mapper = new (std::nothrow) FilterMapper(outer, phr);
  if (mapper == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
  return mapper;
}

FilterMapper::FilterMapper(LPUNKNOWN outer, HRESULT* phr) : CUnknown(nullptr, outer, phr) {}

// Only IFilterMapper2 is added here; IUnknown and every other interface go to CUnknown.
STDMETHODIMP FilterMapper::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IFilterMapper2) return GetInterface(static_cast<IFilterMapper2*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Makes two keys: the category's own Instance key, which later registrations go under, and a
// listing named by the category's GUID under the ActiveMovieCategories category. Writes that
// succeed before a failure are left in place.
STDMETHODIMP FilterMapper::CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit,
                                          LPCWSTR Description) {
  if (Description == nullptr) return E_POINTER;
  RegistryKey instances;
  LSTATUS status =
      instances.Create(HKEY_CLASSES_ROOT, CategoryInstancesPath(clsidCategory), KEY_WRITE);
  // Stopping here means the category is never listed without its Instance key.
  if (status != ERROR_SUCCESS) return HResultFromStatus(status);
  RegistryKey entry;
  status = entry.Create(
      HKEY_CLASSES_ROOT,
      CategoryInstancesPath(CLSID_ActiveMovieCategories) + "\\" + GuidText(clsidCategory),
      KEY_WRITE);
  // Each value is written only while every earlier step succeeded, so the first failing status is
  // the one returned.
  if (status == ERROR_SUCCESS) status = entry.SetString("FriendlyName", Utf8FromWide(Description));
  if (status == ERROR_SUCCESS) status = entry.SetString("CLSID", GuidText(clsidCategory));
  if (status == ERROR_SUCCESS) status = entry.SetDword("Merit", dwCategoryMerit);
  return HResultFromStatus(status);
}

// Uses the same category and instance defaults as RegisterFilter, so matching calls reach the same
// key. A registration that does not exist returns RegDeleteTreeA's failure status.
STDMETHODIMP FilterMapper::UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                            REFCLSID Filter) {
  const CLSID& category =
      pclsidCategory != nullptr ? *pclsidCategory : CLSID_LegacyAmFilterCategory;
  std::string instance = InstanceName(szInstance, Filter);
  if (!ValidInstanceName(instance)) return E_INVALIDARG;
  LSTATUS status = RegDeleteTreeA(HKEY_CLASSES_ROOT,
                                  (CategoryInstancesPath(category) + "\\" + instance).c_str());
  return HResultFromStatus(status);
}

STDMETHODIMP FilterMapper::RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                                          const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                          const REGFILTER2* prf2) {
  // The REGFILTER2 is checked before anything is deleted, so an invalid description leaves an
  // earlier registration untouched.
  if (Name == nullptr || prf2 == nullptr) return E_POINTER;
  // Writing to a moniker the caller names is not offered; asking for the
  // moniker of the new registration is.
  if (ppMoniker != nullptr && *ppMoniker != nullptr) return E_NOTIMPL;
  FilterData description;
  if (!DescribeFilter(*prf2, &description)) return E_INVALIDARG;
  const CLSID& category =
      pclsidCategory != nullptr ? *pclsidCategory : CLSID_LegacyAmFilterCategory;
  std::string instance = InstanceName(szInstance, clsidFilter);
  if (!ValidInstanceName(instance)) return E_INVALIDARG;

  // A new registration replaces an earlier one whole, leaving no value of it.
  std::string path = CategoryInstancesPath(category) + "\\" + instance;
  // ERROR_FILE_NOT_FOUND only means there was nothing to replace.
  LSTATUS status = RegDeleteTreeA(HKEY_CLASSES_ROOT, path.c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return HResultFromStatus(status);

  std::string data = EncodeFilterData(description);
  RegistryKey key;
  status = key.Create(HKEY_CLASSES_ROOT, path, KEY_WRITE);
  if (status == ERROR_SUCCESS) status = key.SetString("FriendlyName", Utf8FromWide(Name));
  if (status == ERROR_SUCCESS) status = key.SetString("CLSID", GuidText(clsidFilter));
  if (status == ERROR_SUCCESS) {
    status = key.SetBinary("FilterData", reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size()));
  }
  key.Close();
  // A partly written registration is deleted again, so no key is left without its FilterData. The
  // write's failure is returned, not the delete's.
  if (status != ERROR_SUCCESS) {
    RegDeleteTreeA(HKEY_CLASSES_ROOT, path.c_str());
    return HResultFromStatus(status);
  }
  // The moniker is made only after the key is complete. If it cannot be made, the registration
  // stays in the registry even though E_OUTOFMEMORY is returned.
  if (ppMoniker != nullptr) {
    *ppMoniker = CreateDeviceMoniker(category, instance);
    if (*ppMoniker == nullptr) return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Every matching parameter is ignored, and the out pointer is cleared first so a caller never
// reads an uninitialised enumerator.
STDMETHODIMP FilterMapper::EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD, BOOL, DWORD, BOOL,
                                               DWORD, const GUID*, const REGPINMEDIUM*,
                                               const CLSID*, BOOL, BOOL, DWORD, const GUID*,
                                               const REGPINMEDIUM*, const CLSID*) {
  // Finding filters by their pins' types is what intelligent connection
  // needs; the graph connects only the pins it is given.
  if (ppEnum == nullptr) return E_POINTER;
  *ppEnum = nullptr;
  return E_NOTIMPL;
}

}  // namespace vireo::dshow::runtime
