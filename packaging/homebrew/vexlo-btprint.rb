# Homebrew formula template for vexlo-btprint on macOS. Before putting it into
# a tap, fill in the release's source tarball and its SHA-256 with
#   packaging/source-tarball --formula <copy of this file> --url <address> vX.Y.Z
# and replace HOMEPAGE with the project's page. See packaging/README.md.
class VexloBtprint < Formula
  desc "Send prepared receipts to paired Bluetooth receipt printers"
  homepage "HOMEPAGE"
  url "SOURCE_URL"
  sha256 "SOURCE_SHA256"
  license "MIT"

  depends_on "cmake" => :build
  depends_on "nlohmann-json" => :build # the simulator's world files
  depends_on :macos

  def install
    system "cmake", "-S", ".", "-B", "build", *std_cmake_args,
           "-DVEXLO_SIM=ON", "-DVEXLO_TESTS=OFF", "-DVEXLO_BENCH=OFF",
           "-DCMAKE_OSX_ARCHITECTURES=#{Hardware::CPU.arm? ? "arm64" : "x86_64"}"
    system "cmake", "--build", "build"
    system "cmake", "--install", "build"
  end

  test do
    # The tool's own lines, which need neither Bluetooth nor the simulator.
    assert_equal "{\"ok\":true,\"version\":\"#{version}\"}\n", shell_output("#{bin}/vexlo-btprint --version")
    assert_equal "{\"detail\":\"unknown command nope\",\"error\":\"BAD_ARGS\",\"ok\":false}\n",
                 shell_output("#{bin}/vexlo-btprint nope")
    examples = share/"doc/vexlo-btprint-sim/examples"
    assert_match "\"status\":18",
                 shell_output("#{bin}/vexlo-btprint-sim print 00:11:22:AA:BB:CC #{examples}/receipt.escpos")
  end
end
