#pragma once

#include <array>
#include <string>
#include <vector>

#include <QAbstractButton>

#include "design/DSSection.h"

class QComboBox;
class QLabel;

namespace reelkit {

class DSCheck;
class DSInput;
class DSMutedNote;
class DSRow;
class FrameExtractViewModel;
struct FrameExtractWorkflow;

/// One workflow of the presets card: a flat button whose whole rectangle,
/// blank space included, applies the workflow.
class FrameExtractPresetRow : public QAbstractButton {
    Q_OBJECT
public:
    FrameExtractPresetRow(const FrameExtractWorkflow& workflow, QWidget* parent = nullptr);
    const std::string& workflowID() const noexcept { return m_id; }
    bool isMarked() const noexcept { return m_marked; }
    /// Follows the stored preset; silent.
    void showMarked(bool marked);
    QLabel* titleLabel() const { return m_title; }
    QLabel* detailLabel() const { return m_detail; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_id;
    bool m_marked = false;
    QLabel* m_marker;
    QLabel* m_title;
    QLabel* m_detail;
};

/// The "Workflow Presets" card: one row per built-in workflow; the row of
/// the stored preset (earlier ids included) is marked.
class FrameExtractPresetSection : public DSSection {
    Q_OBJECT
public:
    /// `model` must outlive the section.
    explicit FrameExtractPresetSection(FrameExtractViewModel& model, QWidget* parent = nullptr);
    const std::vector<FrameExtractPresetRow*>& rows() const { return m_rows; }

private:
    void refresh();

    FrameExtractViewModel& m_model;
    std::vector<FrameExtractPresetRow*> m_rows;
};

/// The "Two-Pass Crop" card: two centred pixel crops, the second applied to
/// the result of the first.
class FrameExtractTwoPassSection : public DSSection {
    Q_OBJECT
public:
    /// `model` must outlive the section.
    explicit FrameExtractTwoPassSection(FrameExtractViewModel& model, QWidget* parent = nullptr);
    DSCheck* enableCheck() const { return m_enable; }
    /// Pass 1, pass 2.
    const std::array<DSCheck*, 2>& passChecks() const { return m_passChecks; }
    /// Pass 1 width, pass 1 height, pass 2 width, pass 2 height.
    const std::array<DSInput*, 4>& sizeInputs() const { return m_sizes; }

private:
    void refresh();

    FrameExtractViewModel& m_model;
    DSCheck* m_enable;
    std::array<DSCheck*, 2> m_passChecks{};
    std::array<DSInput*, 4> m_sizes{};
};

/// The "Resize" card: the resize mode, its box and the order of resize and
/// crop.
class FrameExtractResizeSection : public DSSection {
    Q_OBJECT
public:
    /// `model` must outlive the section.
    explicit FrameExtractResizeSection(FrameExtractViewModel& model, QWidget* parent = nullptr);
    QComboBox* modePicker() const { return m_mode; }
    DSRow* boxRow() const { return m_boxRow; }
    DSInput* widthInput() const { return m_width; }
    DSInput* heightInput() const { return m_height; }
    DSCheck* beforeCropCheck() const { return m_beforeCrop; }
    DSMutedNote* noResizeNote() const { return m_noResize; }

private:
    void refresh();

    FrameExtractViewModel& m_model;
    QComboBox* m_mode;
    DSRow* m_boxRow;
    DSInput* m_width;
    DSInput* m_height;
    DSCheck* m_beforeCrop;
    DSMutedNote* m_noResize;
};

/// The "Image Mapper" card: conversion between full and video range and the
/// name marker that records it.
class FrameExtractImageMapperSection : public DSSection {
    Q_OBJECT
public:
    /// `model` must outlive the section.
    explicit FrameExtractImageMapperSection(FrameExtractViewModel& model, QWidget* parent = nullptr);
    QComboBox* rangePicker() const { return m_range; }
    DSCheck* markerCheck() const { return m_marker; }

private:
    void refresh();

    FrameExtractViewModel& m_model;
    QComboBox* m_range;
    DSCheck* m_marker;
};

} // namespace reelkit
