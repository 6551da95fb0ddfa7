#pragma once
// Automatic exposure, gain and white balance run on the host: the manager measures the images
// the camera delivers and writes new values into the camera's own "ExposureTime" and "Gain"
// (under "GainSelector"). One manager per open camera; images arrive in the GUI thread, each
// calculation runs on a thread of its own, at most one at a time.

#include <torv/ipl/image.h>
#include <torv/ipl/image_converter.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>

namespace torv::core {
class NodeMap;
}

class AutoFeaturesManager {
public:
    enum class ExposureAutoMode : std::int32_t { Off = 0, Continuous = 1, Once = 2 };
    enum class GainAutoMode : std::int32_t { Off = 0, Continuous = 1, Once = 2 };
    enum class BalanceWhiteAutoMode : std::int32_t { Off = 0, Continuous = 1, Once = 2 };

    // Which "GainSelector" entries the calculations use: Analog ("AnalogAll", "AnalogRed", ...),
    // Digital ("DigitalAll", ...), Generic ("All", "Red", ...). NoEntry: the camera offers none of
    // them, the selector is left alone and the limits are 1.0. Unavailable: nothing usable was
    // bound, so the gain or white-balance function cannot be switched on.
    enum class GainType : std::int32_t { Analog = 0, Digital = 1, Generic = 2, NoEntry = 3, Unavailable = 4 };

    // What ProcessImage did with an image.
    static constexpr int kImageTaken = 0;          // a calculation started, or the image was counted
    static constexpr int kNotApplicable = 1;       // nothing bound, every mode off, or a format not measured
    static constexpr int kCalculationRunning = 2;  // the image was neither measured nor counted

    // Binds nodeMap at once (SetNodemapRemoteDevice); an empty pointer binds later.
    explicit AutoFeaturesManager(std::shared_ptr<torv::core::NodeMap> nodeMap);
    // Waits for a running calculation first.
    ~AutoFeaturesManager();

    AutoFeaturesManager(const AutoFeaturesManager&) = delete;
    AutoFeaturesManager& operator=(const AutoFeaturesManager&) = delete;

    // Binds the camera's remote-device node map and reads the exposure and gain limits, the gain
    // types and the default regions (the whole image). An empty pointer just unbinds and returns
    // true. False when "ExposureTime", "Width" or "Height" cannot be read. A camera without
    // "GainSelector" binds for exposure only (a Warning is logged). A failure to lock the map or
    // to read the selector's current entry throws the binding's exception.
    bool SetNodemapRemoteDevice(std::shared_ptr<torv::core::NodeMap> nodeMap);

    // Hands over one acquired image (GUI thread); never waits for a calculation. Starts a
    // calculation on every (skip frames + 1)-th image that arrives while none runs. Returns one
    // of kImageTaken, kNotApplicable, kCalculationRunning. A failure to copy the image or to start
    // the thread leaves as an exception with the counter unchanged.
    int ProcessImage(const torv::ipl::Image& image);
    // Bayer formats always; Mono formats while white balance is off.
    bool IsPixelFormatSupported(const torv::ipl::Image& image) const;
    // The last calculation has not finished yet.
    bool IsCalculating() const;
    // Replaces the converter the calculations use by a new one.
    void ResetImageConverter();

    // Modes. A setter clears the function's finished flag; the gain and white-balance setters
    // refuse (false) while their gain type is Unavailable.
    void SetExposureAutoMode(ExposureAutoMode mode);
    ExposureAutoMode GetExposureAutoMode() const;
    // A Once calculation reached the target and the mode has turned Off since.
    bool IsExposureAutoFinished() const;
    bool SetGainAutoMode(GainAutoMode mode);
    GainAutoMode GetGainAutoMode() const;
    bool IsGainAutoFinished() const;
    bool SetBalanceWhiteAutoMode(BalanceWhiteAutoMode mode);
    BalanceWhiteAutoMode GetBalanceWhiteAutoMode() const;
    bool IsBalanceWhiteAutoFinished() const;

    // Parameters; a setter refuses (false) a value outside the limits and keeps the old one.
    bool SetBrightnessAutoTarget(std::uint8_t target);
    std::uint8_t GetBrightnessAutoTarget() const;
    std::uint8_t GetBrightnessAutoTargetMin() const { return 0; }
    std::uint8_t GetBrightnessAutoTargetMax() const { return 255; }
    std::uint8_t GetBrightnessAutoTargetInc() const { return 1; }
    bool SetBrightnessAutoTargetTolerance(std::uint8_t tolerance);
    std::uint8_t GetBrightnessAutoTargetTolerance() const;
    std::uint8_t GetBrightnessAutoTargetToleranceMin() const { return 1; }
    std::uint8_t GetBrightnessAutoTargetToleranceMax() const { return 32; }
    std::uint8_t GetBrightnessAutoTargetToleranceInc() const { return 1; }
    // Percent of the region's pixels that may be brighter than the measured brightness.
    bool SetBrightnessAutoPercentile(double percentile);
    double GetBrightnessAutoPercentile() const;
    double GetBrightnessAutoPercentileMin() const { return 0.0; }
    double GetBrightnessAutoPercentileMax() const { return 100.0; }
    double GetBrightnessAutoPercentileInc() const { return 0.1; }
    // Images counted between two calculations, 1 to 10.
    bool SetSkipFrames(std::uint8_t skipFrames);
    std::uint8_t GetSkipFrames() const;
    void ResetSkipFramesCounter();
    std::uint8_t GetSkipFramesCounter() const;

    // Regions in pixels; accepted only inside the camera's current "Width" x "Height".
    bool SetBrightnessAutoRoi(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    void GetBrightnessAutoRoi(std::uint32_t& x, std::uint32_t& y, std::uint32_t& width, std::uint32_t& height) const;
    std::uint8_t GetLastBrightnessAutoMedian() const;
    // These three refuse (false) while the colour gain type is Unavailable.
    bool SetBalanceWhiteAutoRoi(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    bool GetBalanceWhiteAutoRoi(std::uint32_t& x, std::uint32_t& y, std::uint32_t& width, std::uint32_t& height) const;
    bool GetLastBalanceWhiteAutoAverages(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const;

    GainType GetGainTypeAll() const;
    GainType GetGainTypeColor() const;

    // The brightness of a Mono8 image over the brightness region: the smallest grey value at
    // or below which (100 - percentile) % of the region's pixels lie; 0 for an empty region.
    // Also stored as the last measured brightness.
    std::uint8_t CalculateBrightnessAutoMedian(const torv::ipl::Image& mono8Image);

    // Body of one calculation: the exposure and gain law that the modes ask for, then white
    // balance. Runs without the manager's mutex; a failure ends it silently.
    static void CalculatorThread(AutoFeaturesManager* manager);

private:
    struct Roi {
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    // What one law needs of the manager, copied whole under the mutex so that nothing is read
    // half-written while the GUI changes it.
    struct LawInputs {
        std::shared_ptr<torv::core::NodeMap> nodeMap;
        std::shared_ptr<const torv::ipl::ImageConverter> converter;
        std::uint8_t target = 0;
        std::uint8_t tolerance = 0;
        double exposureTimeMin = 0.0;
        double exposureTimeUpperLimit = 0.0;
        GainType gainTypeAll = GainType::Unavailable;
        double gainAllMin = 1.0;
        double gainAllUpperLimit = 1.0;
        GainType gainTypeColor = GainType::Unavailable;
        double gainRedMin = 1.0, gainRedMax = 1.0;
        double gainGreenMin = 1.0, gainGreenMax = 1.0;
        double gainBlueMin = 1.0, gainBlueMax = 1.0;
        Roi balanceWhiteRoi;
    };

    // The laws, run on the calculation thread only.
    void CalculateExposureAuto();
    void CalculateGainAuto();
    void CalculateExposureAutoAndGainAuto();
    void CalculateBalanceWhiteAuto();

    LawInputs CopyLawInputs() const;
    // Converts lastImage and measures it; the brightness region and percentile are copied first.
    std::uint8_t MeasureLastImage(const LawInputs& inputs);
    // Stores the exposure limits that a law has just read from the camera.
    void StoreExposureLimits(double exposureTimeMax, double exposureTimeUpperLimit);
    bool StoreRoi(Roi& roi, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    // What binding reads from the camera, stored in one step under the mutex.
    struct BindingReadout {
        bool exposureRead = false;
        double exposureTimeMin = 0.0;
        double exposureTimeMax = 0.0;
        bool gainSelectorMissing = false;
        bool gainRead = false;
        GainType gainTypeAll = GainType::NoEntry;
        double gainAllMin = 1.0, gainAllMax = 1.0;
        GainType gainTypeColor = GainType::NoEntry;
        double gainRedMin = 1.0, gainRedMax = 1.0;
        double gainGreenMin = 1.0, gainGreenMax = 1.0;
        double gainBlueMin = 1.0, gainBlueMax = 1.0;
        bool regionRead = false;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    static void ReadBinding(const std::shared_ptr<torv::core::NodeMap>& nodeMap, BindingReadout& readout);
    static void ReadGainLimits(const std::shared_ptr<torv::core::NodeMap>& nodeMap, BindingReadout& readout);
    void StoreBinding(const BindingReadout& readout);

    // Guards every field below except those that are atomic; recursive because ProcessImage
    // asks IsCalculating while holding it.
    mutable std::recursive_mutex mutex_;
    // Serialises bindings; taken before the node map's lock, never while holding mutex_.
    std::mutex bindingMutex_;
    std::shared_ptr<torv::core::NodeMap> nodeMapRemoteDevice_;
    std::future<void> calculation_;
    // The image the current calculation measures; replaced only while no calculation runs.
    torv::ipl::Image lastImage_;
    std::uint8_t skipFrames_ = 2;
    std::uint8_t skipFramesCounter_ = 0;
    std::shared_ptr<const torv::ipl::ImageConverter> imageConverter_;

    std::atomic<ExposureAutoMode> exposureAutoMode_{ExposureAutoMode::Off};
    std::atomic<bool> exposureAutoFinished_{false};
    std::atomic<GainAutoMode> gainAutoMode_{GainAutoMode::Off};
    std::atomic<bool> gainAutoFinished_{false};
    std::uint8_t brightnessAutoTarget_ = 150;
    std::uint8_t brightnessAutoTargetTolerance_ = 3;
    double brightnessAutoPercentile_ = 13.0;
    std::atomic<std::uint8_t> lastBrightnessAutoMedian_{0};
    double exposureTimeMin_ = 0.0;
    double exposureTimeMax_ = 0.0;
    double exposureTimeUpperLimit_ = 0.0;
    std::atomic<GainType> gainTypeAll_{GainType::Unavailable};
    double gainAllMin_ = 1.0;
    double gainAllMax_ = 1.0;
    double gainAllUpperLimit_ = 1.0;
    Roi brightnessAutoRoi_;

    std::atomic<BalanceWhiteAutoMode> balanceWhiteAutoMode_{BalanceWhiteAutoMode::Off};
    std::atomic<bool> balanceWhiteAutoFinished_{false};
    std::uint8_t lastAverageRed_ = 0;
    std::uint8_t lastAverageGreen_ = 0;
    std::uint8_t lastAverageBlue_ = 0;
    std::atomic<GainType> gainTypeColor_{GainType::Unavailable};
    double gainRedMin_ = 1.0, gainRedMax_ = 1.0;
    double gainGreenMin_ = 1.0, gainGreenMax_ = 1.0;
    double gainBlueMin_ = 1.0, gainBlueMax_ = 1.0;
    Roi balanceWhiteAutoRoi_;
};
