// Macros for declaring and implementing COM interfaces. Interfaces are
// abstract classes whose virtual functions are in the interface's documented
// order; the calling-convention words have no effect here.
#pragma once

#include <windows.h>

#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
// Functions declared STDAPI are a module's exports (DllGetClassObject,
// DllRegisterServer …): visible from the module even when it is built with
// hidden symbols, so that its export list can name them.
#define STDAPI extern "C" __attribute__((visibility("default"))) HRESULT STDAPICALLTYPE
#define STDAPI_(type) extern "C" __attribute__((visibility("default"))) type STDAPICALLTYPE
#define PURE = 0
#define THIS_
#define THIS void
#define DECLARE_INTERFACE(iface) struct iface
#define DECLARE_INTERFACE_(iface, baseiface) struct iface : public baseiface

#ifndef VIREO_COM_API
#define VIREO_COM_API __attribute__((visibility("default")))
#endif
