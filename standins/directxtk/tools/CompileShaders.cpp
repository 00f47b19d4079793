// Build tool: compiles HLSL entry points with D3DCompile and writes their
// bytecode as C++ arrays into a header.
//
// Usage: directxtk_compile_shaders SOURCE OUTPUT ENTRY:TARGET:NAME...

#include <windows.h>

#include <d3dcompiler.h>
#include <wrl/client.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

using Microsoft::WRL::ComPtr;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "Usage: %s SOURCE OUTPUT ENTRY:TARGET:NAME...\n", argv[0]);
    return 2;
  }
  std::ifstream input {argv[1], std::ios::binary};
  if (!input) {
    std::fprintf(stderr, "Cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string source {
    std::istreambuf_iterator<char> {input}, std::istreambuf_iterator<char> {}};

  std::ostringstream header;
  header << "#pragma once\n// Generated from " << argv[1] << "; do not edit.\n\n";
  for (int i = 3; i < argc; ++i) {
    const std::string spec {argv[i]};
    const auto first = spec.find(':');
    const auto second = spec.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) {
      std::fprintf(stderr, "Bad shader argument: %s\n", argv[i]);
      return 2;
    }
    const std::string entry = spec.substr(0, first);
    const std::string target = spec.substr(first + 1, second - first - 1);
    const std::string name = spec.substr(second + 1);

    ComPtr<ID3DBlob> code;
    ComPtr<ID3DBlob> errors;
    const HRESULT hr = D3DCompile(
      source.data(),
      source.size(),
      argv[1],
      nullptr,
      nullptr,
      entry.c_str(),
      target.c_str(),
      D3DCOMPILE_OPTIMIZATION_LEVEL3 | D3DCOMPILE_WARNINGS_ARE_ERRORS,
      0,
      &code,
      &errors);
    if (errors) {
      std::fprintf(
        stderr,
        "%.*s",
        static_cast<int>(errors->GetBufferSize()),
        static_cast<const char*>(errors->GetBufferPointer()));
    }
    if (FAILED(hr)) {
      std::fprintf(stderr, "Compiling %s failed: 0x%08lx\n", entry.c_str(), hr);
      return 1;
    }

    const auto bytes = static_cast<const unsigned char*>(code->GetBufferPointer());
    header << "inline constexpr unsigned char " << name << "[] = {";
    for (size_t j = 0; j < code->GetBufferSize(); ++j) {
      header << (j % 16 == 0 ? "\n  " : " ") << static_cast<unsigned>(bytes[j]) << ',';
    }
    header << "\n};\n\n";
  }

  std::ofstream output {argv[2], std::ios::binary | std::ios::trunc};
  output << header.str();
  if (!output.flush()) {
    std::fprintf(stderr, "Cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
