// What the phone keeps that the test process may look at while the phone runs and after it
// stopped: the flash, the last loader image, the uploads, the sector violations and speed
// mismatches it saw, and its current line speed. One mutex guards it all; every access copies.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "Simulator.h"

namespace quorlan::sim {

class PhoneStore {
public:
    // The flash as a run starts: the seed's pattern, then the image files that are named.
    bool LoadFlash(uint64_t seed, const std::string& image1, const std::string& image2,
                   std::string* error) {
        std::lock_guard lock(mutex_);
        flash_.Seed(seed);
        if (!image1.empty() && !flash_.LoadImage(1, image1, error))
            return false;
        return image2.empty() || flash_.LoadImage(2, image2, error);
    }

    std::vector<uint8_t> ReadFlash(uint32_t address, uint32_t length) const {
        std::lock_guard lock(mutex_);
        std::vector<uint8_t> out;
        flash_.Read(address, length, out);
        return out;
    }
    void WriteFlash(uint32_t address, const uint8_t* data, uint32_t length) {
        std::lock_guard lock(mutex_);
        flash_.Write(address, data, length);
    }
    bool SaveFlash(int window, const std::string& path, std::string* error) const {
        std::lock_guard lock(mutex_);
        return flash_.SaveImage(window, path, error);
    }

    void SetLoaderImage(std::vector<uint8_t> image) {
        std::lock_guard lock(mutex_);
        loaderImage_ = std::move(image);
    }
    std::vector<uint8_t> LoaderImage() const {
        std::lock_guard lock(mutex_);
        return loaderImage_;
    }

    void AddUpload(std::vector<uint8_t> payload) {
        std::lock_guard lock(mutex_);
        uploads_.push_back(std::move(payload));
    }
    std::vector<std::vector<uint8_t>> Uploads() const {
        std::lock_guard lock(mutex_);
        return uploads_;
    }

    void AddViolation(const SectorViolation& v) {
        std::lock_guard lock(mutex_);
        violations_.push_back(v);
    }
    std::vector<SectorViolation> Violations() const {
        std::lock_guard lock(mutex_);
        return violations_;
    }

    void AddMismatch(const SpeedMismatch& m) {
        std::lock_guard lock(mutex_);
        mismatches_.push_back(m);
    }
    std::vector<SpeedMismatch> Mismatches() const {
        std::lock_guard lock(mutex_);
        return mismatches_;
    }

    std::atomic<uint32_t> phoneSpeed{38400};

private:
    mutable std::mutex mutex_;
    FlashModel flash_;
    std::vector<uint8_t> loaderImage_;
    std::vector<std::vector<uint8_t>> uploads_;
    std::vector<SectorViolation> violations_;
    std::vector<SpeedMismatch> mismatches_;
};

}  // namespace quorlan::sim
