#pragma once

#include <QFont>
#include <QList>
#include <QVariant>
#include <QtGlobal>

// The record callback 6 returns; the library only passes the callback on.
struct WAVE_DATA;

// What a viewer window is drawn with; the host hands one out per viewer entry.
struct DISPLAY_RECORD
{
    QFont font; // waveform subwindow font
    qint32 iLayout = 0; // pane layout, as CtrlPanelParam::iDisplayLayout
    quint32 uFlags = 0;
};

// The host's answers to the viewer library, registered in this order in one call.
struct VEX_DISPLAY_CALLBACKS
{
    int (*fnCurrentEntryValue)() = nullptr; // 1
    bool (*fnQuery2)() = nullptr; // 2
    bool (*fnQuery3)() = nullptr; // 3
    bool (*fnQuery4)() = nullptr; // 4
    bool (*fnQuery5)() = nullptr; // 5
    WAVE_DATA (*fnWaveData)() = nullptr; // 6
    QList<int> (*fnList7)() = nullptr; // 7
    QList<int> (*fnList8)() = nullptr; // 8
    QList<int> (*fnList9)() = nullptr; // 9
    QList<int> (*fnList10)() = nullptr; // 10
    DISPLAY_RECORD (*fnDisplayRecord)() = nullptr; // 11
    void (*fnUnused12)() = nullptr; // 12, always null
    int (*fnQuery13)() = nullptr; // 13
    QVariant (*fnHostQuery)(int iKey) = nullptr; // 14
};

// The waveform viewer library: it keeps the host's callbacks. The viewer
// windows are the program's own (gui/viewer) and draw logs from their
// summaries without it, so nothing else is needed of it.
class VexDisplay
{
public:
    VexDisplay();
    ~VexDisplay();
    VexDisplay(const VexDisplay &) = delete;
    VexDisplay &operator=(const VexDisplay &) = delete;

    bool initialize();
    void close(bool fForce);
    void registerCallbacks(int (*fnCurrentEntryValue)(), bool (*fnQuery2)(), bool (*fnQuery3)(),
        bool (*fnQuery4)(), bool (*fnQuery5)(), WAVE_DATA (*fnWaveData)(), QList<int> (*fnList7)(),
        QList<int> (*fnList8)(), QList<int> (*fnList9)(), QList<int> (*fnList10)(),
        DISPLAY_RECORD (*fnDisplayRecord)(), void (*fnUnused12)(), int (*fnQuery13)(),
        QVariant (*fnHostQuery)(int));

    const VEX_DISPLAY_CALLBACKS &callbacks() const { return m_callbacks; }
    bool isInitialized() const { return m_fInitialized; }

private:
    VEX_DISPLAY_CALLBACKS m_callbacks;
    bool m_fInitialized = false;
};
