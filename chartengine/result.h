// Result codes of the chart engine.
//
// Every engine operation answers with a 32-bit result: 0 success, 1 "nothing
// more" or "nothing done", negative for failure.  The values are those the
// chart layer compares against, so they are fixed.
#pragma once

#include <cstdint>

namespace chartengine {

using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
// No chart database or no symbolization.
inline constexpr HRESULT E_NO_DATABASE = static_cast<HRESULT>(0x80040007u);
// Display categories already built.
inline constexpr HRESULT E_ALREADY_BUILT = static_cast<HRESULT>(0x800704DFu);
// The user (or a stop request) cancelled the operation.
inline constexpr HRESULT E_CANCELLED = static_cast<HRESULT>(0x800704C7u);
// A safety check refused its area: larger than the engine checks in one go.
inline constexpr HRESULT E_CHECK_AREA_TOO_LARGE = static_cast<HRESULT>(0x80040201u);

inline constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
inline constexpr bool Failed(HRESULT hr) { return hr < 0; }

}  // namespace chartengine
