#pragma once
// Holds back the user's input to one window while its document must stay as it is (a save or a
// picture-wide step under way on a worker) and hands it over, in its order, when the hold ends:
// keys typed and clicks made meanwhile act on the document as it is afterwards. Drops are
// refused instead, since what they carry is gone by then. Input to dialogs passes. A hold made
// while another is active on the same window leaves the work to the outer one.
#include <QObject>
#include <QPointer>

#include <memory>
#include <utility>
#include <vector>

class QWidget;
class QEvent;

class TInputHold : public QObject {
    Q_OBJECT
public:
    explicit TInputHold(QWidget* window);
    ~TInputHold() override;
    TInputHold(const TInputHold&) = delete;
    TInputHold& operator=(const TInputHold&) = delete;

    // The events held so far.
    int Held() const { return static_cast<int>(fHeld.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Ours(QObject* receiver) const;
    QPointer<QWidget> fWindow;
    bool fActive = false;
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> fHeld;
};
