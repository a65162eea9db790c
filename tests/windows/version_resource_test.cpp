// The version resource of the built tool, read back with the system's own
// version calls. The executable's path comes in VEXLO_WINDOWS_TOOL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bluetooth/windows/win32_headers.h"
#include "os/windows/wide_text.h"

namespace {

std::string stringValue(const std::vector<char>& info, const wchar_t* name) {
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  void* value = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) return "";
  return vexlo::os::utf8FromWide(std::wstring_view(static_cast<const wchar_t*>(value), length - 1));
}

TEST(VersionResource, NamesTheToolAndItsVersion) {
  const char* tool = std::getenv("VEXLO_WINDOWS_TOOL");
  if (tool == nullptr) GTEST_SKIP() << "VEXLO_WINDOWS_TOOL is not set";
  const std::wstring path = vexlo::os::wideFromUtf8(tool);
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), nullptr);
  ASSERT_GT(size, 0u) << tool;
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
  EXPECT_EQ(stringValue(info, L"InternalName"), "com.vexlo.btprint");
  EXPECT_EQ(stringValue(info, L"FileVersion"), VEXLO_PROJECT_VERSION);
  EXPECT_EQ(stringValue(info, L"Comments"), "블루투스로 짝지은 영수증 프린터에 전표를 보내기 위해 필요합니다.");
}

}  // namespace
