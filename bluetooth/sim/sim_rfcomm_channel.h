// An RFCOMM channel of a simulated device, with the virtual printer on it.
//
// A channel is live when its open succeeded with isOpen true: then the
// printer takes the writes, answers status requests, sends what the world
// says on its own, and may close the channel. A channel handed out by a
// failed open is dead: it answers isOpen as the world says and refuses every
// write. Callbacks scheduled for a channel are delivered even after it has
// closed, as late callbacks of a real stack are.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "bluetooth/platform.h"
#include "bluetooth/sim/event_queue.h"
#include "bluetooth/sim/virtual_printer.h"
#include "bluetooth/sim/world_description.h"

namespace vexlo::sim {

class SimDevice;

class SimRfcommChannel : public RfcommChannel {
 public:
  SimRfcommChannel(SimDevice& device, std::shared_ptr<RfcommChannelDelegate> delegate, bool live);

  bool isOpen() override;
  std::uint16_t getMTU() override;
  IOReturn writeSync(const void* data, std::uint16_t length) override;
  void closeChannel() override;

  bool live() const { return live_; }
  // writeSync calls that delivered their bytes.
  std::uint64_t successfulWrites() const { return successfulWrites_; }
  const VirtualPrinter& printer() const { return printer_; }

 private:
  bool closedByPrinter() const;
  // The printer closes the channel at `at`, unless it closes earlier anyway.
  void printerClosesAt(VirtualTime at);
  void scheduleData(VirtualTime due, std::vector<std::uint8_t> bytes);
  void deliverData(const std::vector<std::uint8_t>& bytes);
  void deliverClosed();

  SimDevice& device_;
  const RfcommDescription& rfcomm_;
  const PrinterDescription& printerDescription_;
  // Kept for as long as the world may still call it.
  std::shared_ptr<RfcommChannelDelegate> delegate_;
  bool live_;
  bool closedByTool_ = false;
  std::optional<VirtualTime> printerCloses_;
  std::optional<EventQueue::Ticket> closedEvent_;
  std::uint64_t writeCalls_ = 0;
  std::uint64_t successfulWrites_ = 0;
  VirtualPrinter printer_;
};

}  // namespace vexlo::sim
