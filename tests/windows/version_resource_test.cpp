// The version resource and the application manifest of the built tool,
// read back with the system's own calls. The executable's path comes in
// VEXLO_WINDOWS_TOOL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bluetooth/windows/win32_headers.h"
#include "os/windows/wide_text.h"

namespace {

const char* toolPath() { return std::getenv("VEXLO_WINDOWS_TOOL"); }

// Reads one string from the table for language 0409 (US English) and code page 04b0 (1200,
// Unicode). A missing name and an empty value both give "", so a comparison with the expected text
// fails instead of crashing.
std::string stringValue(const std::vector<char>& info, const wchar_t* name) {
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  void* value = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) return "";
  // For a string value the length counts characters with the terminating null, which is cut off
  // here; the test for 0 above keeps the subtraction from wrapping. The value points into info,
  // and the conversion returns a string of its own.
  return vexlo::os::utf8FromWide(std::wstring_view(static_cast<const wchar_t*>(value), length - 1));
}

TEST(VersionResource, NamesTheToolItsMakersAndItsVersion) {
  const char* tool = toolPath();
  if (tool == nullptr) GTEST_SKIP() << "VEXLO_WINDOWS_TOOL is not set";
  const std::wstring path = vexlo::os::wideFromUtf8(tool);
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), nullptr);
  ASSERT_GT(size, 0u) << tool;
  // This buffer has to outlive each value queried from it, since VerQueryValueW hands back
  // pointers into the block, not copies.
  std::vector<char> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

  void* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", &fixed, &length));
  const auto* version = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  EXPECT_EQ(version->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(version->dwFileType, static_cast<DWORD>(VFT_APP));
  const std::string dotted = std::to_string(HIWORD(version->dwFileVersionMS)) + "." +
                             std::to_string(LOWORD(version->dwFileVersionMS)) + "." +
                             std::to_string(HIWORD(version->dwFileVersionLS));
  EXPECT_EQ(dotted, VEXLO_PROJECT_VERSION);

  EXPECT_EQ(stringValue(info, L"ProductName"), "vexlo-btprint");
  EXPECT_EQ(stringValue(info, L"CompanyName"), "The vexlo-btprint developers");
  EXPECT_EQ(stringValue(info, L"LegalCopyright"), "Copyright (c) 2026 The vexlo-btprint developers");
  EXPECT_EQ(stringValue(info, L"InternalName"), "com.vexlo.btprint");
  EXPECT_EQ(stringValue(info, L"FileVersion"), VEXLO_PROJECT_VERSION);
  EXPECT_EQ(stringValue(info, L"ProductVersion"), VEXLO_PROJECT_VERSION);
  // The one expected value outside ASCII, so it also shows that the text came through the resource
  // and the conversion to UTF-8 unharmed.
  EXPECT_EQ(stringValue(info, L"Comments"), "블루투스로 짝지은 영수증 프린터에 전표를 보내기 위해 필요합니다.");
}

// The manifest resource as the system finds it when it starts the tool:
// resource 1 of type RT_MANIFEST.
std::string manifestOf(const char* tool) {
  const std::wstring path = vexlo::os::wideFromUtf8(tool);
  // Maps the executable as data only: none of its code runs and its imports are not resolved.
  const HMODULE image =
      ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (image == nullptr) return "";
  std::string text;
  if (const HRSRC found = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); found != nullptr) {
    const HGLOBAL loaded = ::LoadResource(image, found);
    const DWORD size = ::SizeofResource(image, found);
    // The bytes are copied while the image is still mapped; the pointer from LockResource is no
    // longer valid after FreeLibrary.
    if (loaded != nullptr && size > 0) text.assign(static_cast<const char*>(::LockResource(loaded)), size);
  }
  ::FreeLibrary(image);
  return text;
}

TEST(ApplicationManifest, DeclaresWindows7To11AndUtf8AsTheCodePage) {
  const char* tool = toolPath();
  if (tool == nullptr) GTEST_SKIP() << "VEXLO_WINDOWS_TOOL is not set";
  const std::string manifest = manifestOf(tool);
  ASSERT_FALSE(manifest.empty()) << tool;
  // Searching backwards from position 0 can match only at the very start, so not even a byte order
  // mark may come before the declaration.
  EXPECT_EQ(manifest.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", 0), 0u);
  // Each supported version exactly once.
  const char* const supported[] = {
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
  };
  // Counts the entries whatever their ID. Together with the loop below, which finds each of the
  // four IDs exactly once, a total of four rules out any further entry.
  std::size_t declared = 0;
  for (std::size_t at = manifest.find("<supportedOS "); at != std::string::npos;
       at = manifest.find("<supportedOS ", at + 1)) {
    ++declared;
  }
  EXPECT_EQ(declared, std::size(supported));
  for (const char* id : supported) {
    const std::string element = std::string("<supportedOS Id=\"") + id + "\"/>";
    const std::size_t at = manifest.find(element);
    EXPECT_NE(at, std::string::npos) << id;
    // If the ID was not found, at + 1 wraps round to 0 and the search covers the whole text again,
    // finding nothing; only the expectation above fails then.
    EXPECT_EQ(manifest.find(element, at + 1), std::string::npos) << id;
  }
  EXPECT_NE(manifest.find("<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">"), std::string::npos);
  EXPECT_NE(manifest.find("<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8"
                          "</activeCodePage>"),
            std::string::npos);
  EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"), std::string::npos);
  // An assembly identity takes a four-part version, so a project version of 1.2.3 has to appear as
  // 1.2.3.0.
  EXPECT_NE(manifest.find(std::string("name=\"com.vexlo.btprint\" version=\"") + VEXLO_PROJECT_VERSION + ".0\""),
            std::string::npos);
}

}  // namespace
