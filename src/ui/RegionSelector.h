#pragma once
// The region selector: three check boxes (System, Image, Data) whose state is the region mask.
// The panel keeps no mask of its own: each read of the boxes is handed to the mask sink (the
// main window's SetRegionMask).
#include <QWidget>
#include <cstdint>
#include <functional>

class QCheckBox;
class QGroupBox;

namespace quorlan::ui {

class RegionSelector : public QWidget {
    Q_OBJECT
public:
    inline static constexpr int IDC_GROUP = 1048;
    inline static constexpr int IDC_SYSTEM = 1021;
    inline static constexpr int IDC_IMAGE = 1022;
    inline static constexpr int IDC_DATA = 1023;

    using MaskSink = std::function<void(std::uint32_t)>;

    RegionSelector(QWidget* parent, MaskSink sink);

    // Checks the boxes of the set bits (never unchecks one), then ReadMask.
    void SetMask(std::uint32_t mask);
    // Builds the mask from the boxes, hands it to the sink and returns it.
    std::uint32_t ReadMask();
    void SetEnabled(bool on);
    void Localize();

    QCheckBox* Box(int row) const { return boxes_[row]; }

private:
    MaskSink sink_;
    QGroupBox* group_;
    QCheckBox* boxes_[3];
};

}  // namespace quorlan::ui
