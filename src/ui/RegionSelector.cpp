/*
 * Builds the three-box region panel in dialog units of its own font and turns each click, and each
 * SetMask, into a fresh mask passed to the sink. The boxes are the only state: ReadMask rebuilds
 * the mask from them every time. Localize sets the group and box texts and can be called again to
 * refresh them.
 */
#include "RegionSelector.h"

#include <QCheckBox>
#include <QGroupBox>

#include "Controls.h"

namespace quorlan::ui {

RegionSelector::RegionSelector(QWidget* parent, MaskSink sink)
    : QWidget(parent), sink_(std::move(sink)) {
    setObjectName(QStringLiteral("RegionSelector"));
    setFont(DialogFont());
    const DialogBase base = BaseOf(font());
    const Rect size = DluToPixels({0, 0, 108, 94}, base);
    resize(size.w, size.h);

    group_ = new QGroupBox(this);
    SetControlId(group_, IDC_GROUP, "SelectBinGroup");
    Place(group_, {4, 4, 102, 56}, base);

    static constexpr int kIds[3] = {IDC_SYSTEM, IDC_IMAGE, IDC_DATA};
    static constexpr const char* kNames[3] = {"SystemBox", "ImageBox", "DataBox"};
    for (int i = 0; i < 3; ++i) {
        boxes_[i] = new QCheckBox(this);
        SetControlId(boxes_[i], kIds[i], kNames[i]);
        // Rows are 14 units apart from y 15 (15, 29, 43), each 13 high, so the last ends at 56,
        // inside the group box that ends at 60.
        Place(boxes_[i], {8, 15 + 14 * i, 93, 13}, base);
        connect(boxes_[i], &QCheckBox::clicked, this, [this] { ReadMask(); });
    }
    Localize();
}

void RegionSelector::SetMask(std::uint32_t mask) {
    for (int i = 0; i < 3; ++i) {
        // Bit i belongs to box i: 1 System, 2 Image, 4 Data, the same order MaskFromBoxes uses.
        if ((mask & (1u << i)) != 0) {
            boxes_[i]->setChecked(true);
        }
    }
    // setChecked does not emit clicked, so the sink learns of these changes only through this
    // call.
    ReadMask();
}

std::uint32_t RegionSelector::ReadMask() {
    const std::uint32_t mask =
        MaskFromBoxes(boxes_[0]->isChecked(), boxes_[1]->isChecked(), boxes_[2]->isChecked());
    if (sink_) {
        sink_(mask);
    }
    return mask;
}

void RegionSelector::SetEnabled(bool on) {
    group_->setEnabled(on);
    for (QCheckBox* b : boxes_) {
        b->setEnabled(on);
    }
}

void RegionSelector::Localize() {
    group_->setTitle(Text(TEXT_SELECT_BIN));
    boxes_[0]->setText(Text(TEXT_SYSTEM_BIN));
    boxes_[1]->setText(Text(TEXT_IMAGE_BIN));
    boxes_[2]->setText(Text(TEXT_DATA_BIN));
}

}  // namespace quorlan::ui
