/*
 * Simulates the camera behind file handles: vendor control requests read and write the sensor
 * model and the on-board memory, and a single producer thread fills queued reads with rendered
 * frames. All shared state sits behind mutex_. Slow work (rendering, copying into caller buffers,
 * completing requests) runs with the lock released, and the delivering_ flag with the delivered_
 * condition lets Cancel, Unplug and Reset wait until no copy is in flight. Streaming runs only
 * while the camera is attached and not shut down, bridge word 3 is set, and the sensor is
 * operating. Fault setters arm one-shot or counted faults that the request and frame paths use up.
 */
#include "sim_camera_device.h"

#include <qx71v_ioctl.h>
#include <windows.h>

#include <algorithm>
#include <cstring>

namespace vireo::sim {
namespace {

// Logs keep the most recent entries; a camera streaming for hours with
// automatic exposure writes a few registers per frame.
constexpr std::size_t kMaxLogEntries = 1 << 20;

}  // namespace

// An open handle on the device. Its state is guarded by the device's lock.
class SimFile final : public win32::DeviceFile {
 public:
  // The handle holds the device alive for as long as it exists, so device_ stays valid in every
  // forwarded call.
  explicit SimFile(std::shared_ptr<SimCameraDevice> device) : device_(std::move(device)) {}
  // Cancels every read this handle still has queued, then unregisters the handle.
  ~SimFile() override { device_->Closed(this); }

  std::uint32_t Control(std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                        std::uint32_t outLength, std::uint32_t* returned) override {
    return device_->Control(this, code, in, inLength, out, outLength, returned);
  }
  std::uint32_t QueueRead(std::shared_ptr<win32::ReadRequest> request) override {
    return device_->QueueRead(this, std::move(request));
  }
  void Cancel(win32::ReadRequest* request) override { device_->Cancel(this, request); }

  // Set under the device lock on detach or shutdown. After that, every request on the handle fails
  // with ERROR_DEVICE_NOT_CONNECTED, even if the camera is attached again.
  bool dead = false;  // the device it was opened on went away

 private:
  const std::shared_ptr<SimCameraDevice> device_;
};

namespace {

// One xorshift64* step: it advances *state and returns a multiplied copy, which gives each noisy
// frame a fresh seed.
std::uint64_t NextNoiseSeed(std::uint64_t* state) {
  // xorshift64*
  std::uint64_t x = *state;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  *state = x;
  return x * 0x2545F4914F6CDD1Dull;
}

Clock::duration FromMs(double ms) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
}

// The stored request is cast back with static_cast; this holds because QueueRead only ever stores
// win32::ReadRequest objects.
win32::ReadRequest* RequestOf(const StreamRead& read) {
  return static_cast<win32::ReadRequest*>(read.request.get());
}

}  // namespace

SimCameraDevice::SimCameraDevice() {
  std::lock_guard lock(mutex_);
  RestoreFactoryStateLocked();
}

SimCameraDevice::~SimCameraDevice() {
  Shutdown();
}

// Idempotent: a second call returns at once.
void SimCameraDevice::Shutdown() {
  std::thread producer;
  std::vector<StreamRead> failed;
  {
    std::unique_lock lock(mutex_);
    if (shutdown_) return;
    shutdown_ = true;
    for (SimFile* file : files_) file->dead = true;
    stream_.Stop();
    wake_.notify_all();
    // The thread is joined with the lock released, because the producer needs the lock to see
    // shutdown_ and leave its loop.
    producer = std::move(producer_);
  }
  if (producer.joinable()) producer.join();
  {
    std::lock_guard lock(mutex_);
    // Reads left once the producer has stopped are collected here and failed outside the lock, so
    // no completion code runs under mutex_.
    failed = stream_.Remove([](const StreamRead&) { return true; }, Clock::now());
  }
  Fail(failed, ERROR_DEVICE_NOT_CONNECTED);
}

// ------------------------------------------------------------------ opening

std::unique_ptr<win32::DeviceFile> SimCameraDevice::Open(std::uint32_t, std::uint32_t,
                                                         std::uint32_t, std::uint32_t* error) {
  std::lock_guard lock(mutex_);
  if (shutdown_ || !attached_) {
    // As for a camera that is not plugged in: there is no such device.
    if (error != nullptr) *error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  auto file = std::make_unique<SimFile>(shared_from_this());
  files_.insert(file.get());
  // The producer starts on the first open and then runs until Shutdown, even after every handle is
  // closed.
  if (!producer_.joinable()) producer_ = std::thread(&SimCameraDevice::ProducerLoop, this);
  if (error != nullptr) *error = 0;
  return file;
}

void SimCameraDevice::Closed(SimFile* file) {
  // Called before locking, because Cancel takes the lock itself. A null request cancels every read
  // of this handle.
  Cancel(file, nullptr);
  std::lock_guard lock(mutex_);
  files_.erase(file);
}

// ------------------------------------------------------------------ control requests

std::uint32_t SimCameraDevice::Control(SimFile* file, std::uint32_t code, const void* in,
                                       std::uint32_t inLength, void* out, std::uint32_t outLength,
                                       std::uint32_t* returned) {
  std::uint32_t ignored = 0;
  if (returned == nullptr) returned = &ignored;
  *returned = 0;
  std::lock_guard lock(mutex_);
  // Every call is logged, failed ones included. The vendor fields are copied before validation, so
  // a rejected vendor request still shows what it asked for.
  ControlRecord record;
  record.code = code;
  record.inLength = inLength;
  record.outLength = outLength;
  if (code == IOCTL_VENDOR_REQUEST && in != nullptr && inLength >= sizeof(VendorRequest)) {
    VendorRequest request;
    std::memcpy(&request, in, sizeof request);
    record.direction = request.direction;
    record.request = request.request;
    record.value = request.value;
    record.index = request.index;
  }

  std::uint32_t error = 0;
  if (shutdown_ || !attached_ || file->dead) {
    error = ERROR_DEVICE_NOT_CONNECTED;
  } else if (code == IOCTL_VENDOR_REQUEST) {
    error = VendorRequestLocked(in, inLength, out, outLength, returned, &record);
  } else if (code == IOCTL_OPEN_COMPLETE) {
    // The host tells the driver its open sequence is done; nothing to answer.
    if (in == nullptr || inLength != 2) {
      error = ERROR_INVALID_PARAMETER;
    } else {
      record.succeeded = true;
    }
  } else {
    error = ERROR_INVALID_FUNCTION;
  }
  // Any error leaves zero bytes returned and marks the record failed, whatever a branch had set
  // before.
  if (error != 0) {
    *returned = 0;
    record.succeeded = false;
  }
  LogControlLocked(record);
  return error;
}

bool SimCameraDevice::ConsumeFailureLocked(std::uint8_t request, std::uint8_t* status) {
  // remaining is 0 for no fault, a positive count for that many failing calls, and −1 for failing
  // every call. With a count of 2, the first two calls return the set status and the third
  // succeeds.
  RequestFailure& failure = failures_[request];
  if (failure.remaining == 0) return false;
  if (failure.remaining > 0) --failure.remaining;
  *status = failure.status;
  return true;
}

std::uint32_t SimCameraDevice::VendorRequestLocked(const void* in, std::uint32_t inLength,
                                                   void* out, std::uint32_t outLength,
                                                   std::uint32_t* returned, ControlRecord* record) {
  if (in == nullptr || inLength != sizeof(VendorRequest)) return ERROR_INVALID_PARAMETER;
  VendorRequest request;
  std::memcpy(&request, in, sizeof request);
  if (request.requestType != VENDOR_REQUEST_TYPE_VENDOR ||
      request.recipient != VENDOR_RECIPIENT_DEVICE) {
    return ERROR_INVALID_PARAMETER;
  }
  auto* answer = static_cast<std::uint8_t*>(out);
  const bool isIn = request.direction == VENDOR_DIRECTION_IN;
  std::uint8_t status = VENDOR_STATUS_OK;

  // A three-byte answer: the word most significant byte first, then status.
  auto answerWord = [&](std::uint16_t word) -> std::uint32_t {
    answer[0] = static_cast<std::uint8_t>(word >> 8);
    answer[1] = static_cast<std::uint8_t>(word);
    answer[2] = status;
    *returned = 3;
    record->succeeded = status == VENDOR_STATUS_OK;
    return 0;
  };

  switch (request.request) {
    case REQ_BRIDGE_CONTROL: {
      if (request.direction != VENDOR_DIRECTION_OUT || request.index != BRIDGE_CONTROL_INDEX) {
        return ERROR_INVALID_PARAMETER;
      }
      // No answer to carry a status: a refused bridge request fails the call.
      if (ConsumeFailureLocked(request.request, &status)) return ERROR_GEN_FAILURE;
      // Bridge word 3, together with an operating sensor, turns streaming on; any other value
      // turns it off.
      bridgeWord_ = request.value;
      UpdateStreamingLocked();
      record->succeeded = true;
      return 0;
    }
    case REQ_READ_REGISTER: {
      if (!isIn || answer == nullptr || outLength < 3) return ERROR_INVALID_PARAMETER;
      // A failed read still answers the register value; only the status byte carries the fault.
      ConsumeFailureLocked(request.request, &status);
      return answerWord(sensor_.Read(request.index));
    }
    case REQ_WRITE_REGISTER: {
      if (!isIn || answer == nullptr || outLength < 1) return ERROR_INVALID_PARAMETER;
      // The write is logged before the fault check, so RegisterWrites also lists writes the sensor
      // refused.
      if (registerWrites_.size() == kMaxLogEntries) registerWrites_.pop_front();
      registerWrites_.push_back({request.index, request.value});
      // A write the sensor refused leaves the register as it was.
      if (!ConsumeFailureLocked(request.request, &status)) {
        sensor_.Write(request.index, request.value);
        UpdateStreamingLocked();
      }
      answer[0] = status;
      *returned = 1;
      record->succeeded = status == VENDOR_STATUS_OK;
      return 0;
    }
    case REQ_READ_MEMORY: {
      if (!isIn || answer == nullptr || outLength < 3) return ERROR_INVALID_PARAMETER;
      ConsumeFailureLocked(request.request, &status);
      return answerWord(memory_.ReadWord(request.index));
    }
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

void SimCameraDevice::UpdateStreamingLocked() {
  // Start and Stop run only when the state changes, so register writes during streaming do not
  // restart the frame timing. The producer is woken regardless, so it looks at the new state.
  const bool streaming = attached_ && !shutdown_ && bridgeWord_ == 3 && sensor_.Operating();
  if (streaming != stream_.Streaming()) {
    if (streaming) {
      stream_.Start(Clock::now());
    } else {
      stream_.Stop();
    }
  }
  wake_.notify_all();
}

void SimCameraDevice::LogControlLocked(const ControlRecord& record) {
  if (controlLog_.size() == kMaxLogEntries) controlLog_.pop_front();
  controlLog_.push_back(record);
}

// ------------------------------------------------------------------ reads

std::uint32_t SimCameraDevice::QueueRead(SimFile* file,
                                         std::shared_ptr<win32::ReadRequest> request) {
  {
    std::lock_guard lock(mutex_);
    if (shutdown_ || !attached_ || file->dead) return ERROR_DEVICE_NOT_CONNECTED;
    if (request == nullptr || request->Length() == 0) return ERROR_INVALID_PARAMETER;
    StreamRead read;
    read.owner = file;
    read.length = request->Length();
    read.arrival = Clock::now();
    read.request = std::move(request);
    // A one-shot fault: only the next queued read starts partway into a frame, at the offset
    // StartNextReadMidFrame set.
    if (landNextRead_) {
      read.landAt = landNextReadAt_;
      landNextRead_ = false;
    }
    stream_.Queue(std::move(read));
    ++readsIssued_;
  }
  // After the unlock, so that the producer does not wake into a held lock.
  // The device lives while its files do, so wake_ is still there.
  wake_.notify_all();
  return 0;
}

void SimCameraDevice::WaitForDeliveriesLocked(std::unique_lock<std::mutex>& lock) {
  // Reads the producer already took are completed first (issue order), and
  // no copy into a caller's buffer is still running when we return.
  if (std::this_thread::get_id() == producer_.get_id()) return;
  delivered_.wait(lock, [this] { return !delivering_; });
}

void SimCameraDevice::Cancel(SimFile* file, win32::ReadRequest* request) {
  std::vector<StreamRead> cancelled;
  {
    std::unique_lock lock(mutex_);
    cancelled = stream_.Remove(
        [&](const StreamRead& read) {
          // A null request matches every read of the handle.
          return read.owner == file && (request == nullptr || RequestOf(read) == request);
        },
        Clock::now());
    WaitForDeliveriesLocked(lock);
  }
  Fail(cancelled, ERROR_OPERATION_ABORTED);
}

void SimCameraDevice::Fail(std::vector<StreamRead>& reads, std::uint32_t error) {
  // Reads are completed with zero bytes. Callers run this with mutex_ released, so a completion
  // may call back into the device.
  for (StreamRead& read : reads) RequestOf(read)->Complete(error, 0);
  reads.clear();
}

// ------------------------------------------------------------------ plugging

std::vector<StreamRead> SimCameraDevice::DetachLocked() {
  attached_ = false;
  for (SimFile* file : files_) file->dead = true;
  // A pending unplug-after-bytes budget is dropped, so it cannot fire after a later attach.
  stream_.ClearUnplugBudget();
  UpdateStreamingLocked();
  // The reads are returned rather than failed here, because the caller must complete them after
  // releasing the lock.
  return stream_.Remove([](const StreamRead&) { return true; }, Clock::now());
}

void SimCameraDevice::Unplug() {
  std::vector<StreamRead> failed;
  {
    std::unique_lock lock(mutex_);
    if (!attached_) return;
    failed = DetachLocked();
    WaitForDeliveriesLocked(lock);
  }
  Fail(failed, ERROR_DEVICE_NOT_CONNECTED);
}

void SimCameraDevice::Attach() {
  std::lock_guard lock(mutex_);
  if (attached_ || shutdown_) return;
  // A camera plugged in again starts from power-on; handles opened before
  // stay dead.
  attached_ = true;
  sensor_.PowerOn();
  // Bridge word 0 keeps streaming off until the host programs the bridge again.
  bridgeWord_ = 0;
  UpdateStreamingLocked();
}

bool SimCameraDevice::IsAttached() const {
  std::lock_guard lock(mutex_);
  return attached_;
}

void SimCameraDevice::UnplugAfterBytes(std::uint64_t bytes) {
  if (bytes == 0) {
    Unplug();
    return;
  }
  std::lock_guard lock(mutex_);
  // While detached, the budget is ignored. Otherwise the stream counts delivered bytes, and the
  // producer detaches the camera when the budget runs out.
  if (attached_) stream_.UnplugAfterBytes(bytes);
}

void SimCameraDevice::Reset() {
  std::vector<StreamRead> failed;
  bool restoreChart = false;
  {
    std::unique_lock lock(mutex_);
    if (attached_) failed = DetachLocked();
    WaitForDeliveriesLocked(lock);
    RestoreFactoryStateLocked();
    // The chart is set again only if another scene was in use. It is set outside the lock, as in
    // the other scene setters.
    restoreChart = !chartScene_;
    chartScene_ = true;
    // Reset reattaches the camera, except after Shutdown.
    attached_ = !shutdown_;
    UpdateStreamingLocked();
  }
  Fail(failed, ERROR_DEVICE_NOT_CONNECTED);
  if (restoreChart) renderer_.SetScene(std::make_shared<ChartScene>());
}

void SimCameraDevice::RestoreFactoryStateLocked() {
  sensor_.SetChipVersion(SensorModel::kDefaultChipVersion);
  sensor_.PowerOn();
  bridgeWord_ = 0;
  memory_.Erase();
  // Each size gets its factory defect list, written into memory and kept as a shared list. Frame
  // jobs compare these pointers, so a replaced list counts as a change.
  for (int size = 0; size < DefectTableLayout::kSizes; ++size) {
    auto sites = std::make_shared<const std::vector<DefectSite>>(FactoryDefects(size));
    memory_.WriteDefectTable(size, *sites);
    defects_[size] = std::move(sites);
  }
  noise_ = true;
  stream_.SetPacing(Pacing::kRealTime, Clock::now());
  failures_.fill(RequestFailure{});
  lastTransferDelta_ = lastTransferFrames_ = 0;
  truncateLength_ = 0;
  truncateFrames_ = 0;
  landNextRead_ = false;
  stream_.ClearUnplugBudget();
  controlLog_.clear();
  registerWrites_.clear();
  framesProduced_ = 0;
  readsIssued_ = 0;
}

// ------------------------------------------------------------------ settings and faults

void SimCameraDevice::SetChipVersion(std::uint16_t version) {
  std::lock_guard lock(mutex_);
  sensor_.SetChipVersion(version);
}

void SimCameraDevice::SetPacing(Pacing pacing) {
  std::lock_guard lock(mutex_);
  stream_.SetPacing(pacing, Clock::now());
  wake_.notify_all();
}

void SimCameraDevice::SetNoise(bool enabled) {
  std::lock_guard lock(mutex_);
  noise_ = enabled;
}

bool SimCameraDevice::SetSceneImage(const std::string& path) {
  std::shared_ptr<const Scene> scene;
  if (path.empty()) {
    scene = std::make_shared<ChartScene>();
  } else {
    std::string error;
    scene = ImageScene::Load(path, &error);
    // If loading fails, the current scene stays and the error text is dropped.
    if (scene == nullptr) return false;
  }
  // The renderer changes before mutex_ is taken; chartScene_ only records whether Reset must bring
  // the chart back.
  renderer_.SetScene(std::move(scene));
  std::lock_guard lock(mutex_);
  chartScene_ = path.empty();
  return true;
}

void SimCameraDevice::SetBuiltInScene(BuiltInScene scene) {
  if (scene == BuiltInScene::kLandscape) {
    renderer_.SetScene(std::make_shared<LandscapeScene>());
  } else {
    renderer_.SetScene(std::make_shared<ChartScene>());
  }
  std::lock_guard lock(mutex_);
  chartScene_ = scene == BuiltInScene::kChart;
}

void SimCameraDevice::FailVendorRequest(std::uint8_t request, std::uint8_t statusByte, int count) {
  std::lock_guard lock(mutex_);
  // A negative count is stored as −1 (fail every call), and a count of 0 clears the fault.
  failures_[request] = RequestFailure{statusByte, count < 0 ? -1 : count};
}

void SimCameraDevice::SetLastTransferError(int delta, int frames) {
  std::lock_guard lock(mutex_);
  // For each of the next frames frames, delta is added to the frame's data length; see
  // NextFrameSpecLocked.
  lastTransferDelta_ = delta;
  lastTransferFrames_ = std::max(0, frames);
}

void SimCameraDevice::StartNextReadMidFrame(std::uint32_t bytesIntoFrame) {
  std::lock_guard lock(mutex_);
  landNextRead_ = true;
  landNextReadAt_ = bytesIntoFrame;
}

void SimCameraDevice::TruncateFrames(std::uint32_t length, int frames) {
  std::lock_guard lock(mutex_);
  truncateLength_ = length;
  truncateFrames_ = std::max(0, frames);
}

void SimCameraDevice::ClearFaults() {
  std::lock_guard lock(mutex_);
  failures_.fill(RequestFailure{});
  lastTransferDelta_ = lastTransferFrames_ = 0;
  truncateLength_ = 0;
  truncateFrames_ = 0;
  landNextRead_ = false;
  stream_.ClearUnplugBudget();
}

void SimCameraDevice::SetDefectTableState(DefectTableState state, int sizeIndex) {
  std::lock_guard lock(mutex_);
  const bool validSize = sizeIndex >= 0 && sizeIndex < DefectTableLayout::kSizes;
  // An out-of-range size index passes an entry count of 0.
  memory_.SetTableState(state, sizeIndex, validSize ? defects_[sizeIndex]->size() : 0);
}

void SimCameraDevice::SetDefects(int sizeIndex, const std::vector<DefectSite>& sites) {
  // Out-of-range indices are ignored.
  if (sizeIndex < 0 || sizeIndex >= DefectTableLayout::kSizes) return;
  auto list = std::make_shared<const std::vector<DefectSite>>(sites);
  std::lock_guard lock(mutex_);
  // Only the entries are written. The new list replaces the shared one, so a frame job made with
  // the old list is seen as stale.
  memory_.WriteDefectEntries(sizeIndex, *list);
  defects_[sizeIndex] = std::move(list);
}

std::vector<DefectSite> SimCameraDevice::Defects(int sizeIndex) const {
  if (sizeIndex < 0 || sizeIndex >= DefectTableLayout::kSizes) return {};
  std::lock_guard lock(mutex_);
  return *defects_[sizeIndex];
}

std::uint16_t SimCameraDevice::ReadMemoryWord(std::uint16_t address) const {
  std::lock_guard lock(mutex_);
  return memory_.ReadWord(address);
}

void SimCameraDevice::WriteMemoryWord(std::uint16_t address, std::uint16_t word) {
  std::lock_guard lock(mutex_);
  memory_.WriteWord(address, word);
}

// ------------------------------------------------------------------ observation

std::vector<ControlRecord> SimCameraDevice::ControlLog() const {
  std::lock_guard lock(mutex_);
  return {controlLog_.begin(), controlLog_.end()};
}

std::vector<RegisterWrite> SimCameraDevice::RegisterWrites() const {
  std::lock_guard lock(mutex_);
  return {registerWrites_.begin(), registerWrites_.end()};
}

void SimCameraDevice::ClearLogs() {
  std::lock_guard lock(mutex_);
  controlLog_.clear();
  registerWrites_.clear();
}

std::uint16_t SimCameraDevice::Register(std::uint16_t address) const {
  std::lock_guard lock(mutex_);
  return sensor_.Read(address);
}

int SimCameraDevice::OutputWidth() const {
  std::lock_guard lock(mutex_);
  return sensor_.Geometry().width;
}

int SimCameraDevice::OutputHeight() const {
  std::lock_guard lock(mutex_);
  return sensor_.Geometry().height;
}

bool SimCameraDevice::IsStreaming() const {
  std::lock_guard lock(mutex_);
  return stream_.Streaming();
}

double SimCameraDevice::FramePeriodMs() const {
  std::lock_guard lock(mutex_);
  return sensor_.FramePeriodMs();
}

double SimCameraDevice::RowTimeUs() const {
  std::lock_guard lock(mutex_);
  return sensor_.RowTimeUs();
}

double SimCameraDevice::AnalogGain() const {
  std::lock_guard lock(mutex_);
  return sensor_.AnalogGain();
}

std::uint64_t SimCameraDevice::FramesProduced() const {
  std::lock_guard lock(mutex_);
  return framesProduced_;
}

std::uint64_t SimCameraDevice::ReadsIssued() const {
  std::lock_guard lock(mutex_);
  return readsIssued_;
}

int SimCameraDevice::PendingReads() const {
  std::lock_guard lock(mutex_);
  return stream_.Pending();
}

int SimCameraDevice::OpenHandles() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(files_.size());
}

DefectList SimCameraDevice::StuckSitesLocked() const {
  const int size = sensor_.SizeIndex();
  // Sizes other than the three standard ones render with no stuck sites.
  return size < 0 ? nullptr : defects_[size];
}

std::vector<std::uint8_t> SimCameraDevice::RenderFrame() const {
  SensorGeometry geometry;
  double brightness;
  DefectList stuck;
  {
    std::lock_guard lock(mutex_);
    geometry = sensor_.Geometry();
    brightness = sensor_.BrightnessFactor();
    stuck = StuckSitesLocked();
  }
  // A noise-free frame for inspection. The sensor state is read under the lock, and rendering runs
  // without it.
  return *renderer_.Clean(geometry, brightness, stuck);
}

// ------------------------------------------------------------------ producer

SimCameraDevice::FrameJob SimCameraDevice::NextFrameJobLocked() const {
  FrameJob job;
  job.generation = stream_.Generation();
  job.geometry = sensor_.Geometry();
  job.brightness = sensor_.BrightnessFactor();
  job.stuck = StuckSitesLocked();
  // Everything the render needs is copied, so PrepareFrame can run without the lock.
  job.noise = noise_;
  return job;
}

bool SimCameraDevice::JobCurrentLocked(const FrameJob& job) const {
  // A new exposure or gain may reach the frame after next, as on a sensor;
  // a new size, a new defect list or a restarted stream may not.
  return job.generation == stream_.Generation() && job.geometry == sensor_.Geometry() &&
         job.stuck == StuckSitesLocked();
}

FrameSpec SimCameraDevice::NextFrameSpecLocked(const SensorGeometry& geometry) {
  FrameSpec spec;
  // The nominal size is one byte per photosite. Faults then shape the data length, truncation
  // first and then the delta. At 640 × 480 (307200 bytes), truncation to 100000 plus a delta of
  // +16 gives 100016 bytes, and a delta of −400000 gives 0.
  const std::uint32_t bytes =
      static_cast<std::uint32_t>(geometry.width) * static_cast<std::uint32_t>(geometry.height);
  spec.nominalBytes = bytes;
  std::int64_t data = bytes;
  if (truncateFrames_ > 0) {
    --truncateFrames_;
    data = std::min<std::int64_t>(data, truncateLength_);
  }
  if (lastTransferFrames_ > 0) {
    --lastTransferFrames_;
    data = std::max<std::int64_t>(0, data + lastTransferDelta_);
  }
  // Held to 32 bits, since a large positive delta could exceed the field.
  spec.dataBytes = static_cast<std::uint32_t>(std::min<std::int64_t>(data, 0xFFFFFFFFll));
  spec.period = FromMs(sensor_.FramePeriodMs());
  spec.readout = FromMs(sensor_.ReadoutMs());
  return spec;
}

void SimCameraDevice::PrepareFrame(const FrameJob& job) {
  // Runs only on the producer and without the lock. currentClean_ is kept so that frameData_ stays
  // valid when noise is off and it points into the clean frame.
  currentClean_ = renderer_.Clean(job.geometry, job.brightness, job.stuck);
  if (job.noise) {
    // Grows to the largest frame once; no allocation per frame after that.
    frameBuffer_.resize(currentClean_->size());
    renderer_.AddNoise(*currentClean_, job.geometry.width, job.stuck, NextNoiseSeed(&noiseState_),
                       frameBuffer_.data());
    frameData_ = frameBuffer_.data();
  } else {
    frameData_ = currentClean_->data();
  }
  frameSize_ = currentClean_->size();
}

void SimCameraDevice::CopyFrameBytes(const StreamDelivery& delivery) {
  std::uint8_t* destination = RequestOf(delivery.read)->Buffer();
  // A frame made longer than its size by a fault carries zeros at its end.
  std::size_t fromFrame = 0;
  // For example, with a 307200-byte frame, a delivery at offset 307000 for 512 bytes copies 200
  // bytes and zeros 312. An offset past the frame zeros everything.
  if (delivery.offset < frameSize_) {
    fromFrame = std::min<std::size_t>(delivery.bytes, frameSize_ - delivery.offset);
    std::memcpy(destination, frameData_ + delivery.offset, fromFrame);
  }
  if (fromFrame < delivery.bytes)
    std::memset(destination + fromFrame, 0, delivery.bytes - fromFrame);
}

void SimCameraDevice::ProducerLoop() {
  std::vector<StreamDelivery> batch;
  std::vector<StreamRead> failed;
  std::unique_lock lock(mutex_);
  while (!shutdown_) {
    const Clock::time_point now = Clock::now();
    // What the current frame owes waiting reads goes out before a new frame
    // starts, however late this thread woke.
    if (stream_.Deliver(now, &batch)) failed = DetachLocked();
    if (!batch.empty() || !failed.empty()) {
      // While this is set, Cancel, Unplug and Reset wait, so no caller buffer is written after its
      // request was cancelled.
      delivering_ = true;
      lock.unlock();
      for (StreamDelivery& delivery : batch) {
        CopyFrameBytes(delivery);
        RequestOf(delivery.read)->Complete(0, delivery.bytes);
      }
      Fail(failed, ERROR_DEVICE_NOT_CONNECTED);
      batch.clear();
      lock.lock();
      delivering_ = false;
      delivered_.notify_all();
      // Loops back to look for more deliveries before starting a new frame.
      continue;
    }

    if (stream_.FrameDue(now)) {
      const FrameJob job = NextFrameJobLocked();
      lock.unlock();
      PrepareFrame(job);
      lock.lock();
      // A shutdown during rendering ends the loop at once, without starting the frame.
      if (shutdown_) break;
      // Things changed while rendering: prepare again if a frame is still due.
      if (!JobCurrentLocked(job)) continue;
      // The fault counters are used up only here, for a frame that actually starts.
      stream_.BeginFrame(NextFrameSpecLocked(job.geometry), Clock::now());
      ++framesProduced_;
      continue;
    }

    const Clock::time_point next = stream_.NextEvent();
    // With nothing scheduled, the thread sleeps until a read, register write, pacing change or
    // shutdown notifies wake_.
    if (next == Clock::time_point::max()) {
      wake_.wait(lock);
    } else {
      wake_.wait_until(lock, next);
    }
  }
}

}  // namespace vireo::sim
