#pragma once
// A document: the layer stack, its undo history and the parameters of its files.
#include "LayerStack.h"
#include "LayeredFile.h"

#include <QUndoCommand>
#include <QUndoStack>

#include <QHash>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <vector>

// The state of every layer at one moment: clones that share their pixels with the originals.
struct TLayersState {
    std::vector<std::shared_ptr<const TIELayer>> Layers;
    int Current = 0;
};

// A change of one picture layer's pixels that can be reversed exactly (a quarter turn, a flip): the
// undo step keeps the operation instead of the pictures before and after it.
struct TReversiblePixels {
    QUuid Layer;
    std::function<QImage(const QImage&)> Forward, Backward;
};

// One step of a document's history. The history keeps the pixels of its steps within a budget:
// when over, the oldest steps are dropped (the history gets shorter), so an undo never fails.
class TDocumentStep : public QUndoCommand {
public:
    using QUndoCommand::QUndoCommand;
    // A copy that shares what this step keeps, recorded as already done.
    virtual TDocumentStep* Copy() const = 0;
    // The pixel blocks the step keeps alive: where they lie -> their bytes.
    virtual void CollectPixels(QHash<const void*, qint64>& pixels) const = 0;
};

class TIEDocument : public QObject {
    Q_OBJECT
public:
    explicit TIEDocument(QObject* parent = nullptr);

    TLayerStack& Stack() { return fStack; }
    const TLayerStack& Stack() const { return fStack; }
    QUndoStack& UndoStack() { return fUndo; }
    TIENParams& Params() { return fParams; }

    TLayersState Capture() const;
    // pixels: bitmaps for the picture layers the state holds without them (by identity).
    void Restore(const TLayersState& state, const QHash<QUuid, QImage>& pixels = {});

    // Records one step from a state captured before a change to the state now; nothing when
    // nothing changed. Consecutive steps of one series (not 0) with the same description become
    // one step (keystrokes in one box, a slider's moves).
    void PushStep(const QString& description, const TLayersState& before, int series = 0,
                  const TReversiblePixels* reversible = nullptr);
    // Records a step made elsewhere (already done) and keeps the history within its budget.
    void PushCommand(TDocumentStep* step);
    // Pixels that keep their identity when an exact operation is undone or redone to them (the
    // picture as read, which a recovery copy knows by identity).
    void KeepPictureIdentity(const QImage& picture) { fKeptPicture = picture; }
    // The bytes of pixels the history keeps beyond those of the document itself, and the most it
    // may keep: 3 x the picture's decoded size (the biggest the history has held: a crop must not
    // shrink the budget so that its own undo goes with the next step).
    qint64 HistoryPixelBytes() const;
    qint64 HistoryBudget() const;
    // Runs the pixel work of an undo or redo (a turn or flip made again from its operation) and
    // returns when it is done: a window runs it on a worker and keeps repainting meanwhile; unset,
    // it runs right here. The document is not touched until the work is done.
    std::function<void(const QString& caption, const std::function<void()>& work)> RunWork;
    // Pixels that can be drawn again from their layer alone (a grid, from the options it records).
    // The history keeps the pixels marked here without them and has them drawn again when an undo
    // or redo brings their layer back, so that changes of a picture-sized grid do not crowd the
    // earlier steps out of the history. RemakePixels draws a layer's; unset, every step keeps its
    // pixels.
    std::function<QImage(const TIELayer& layer)> RemakePixels;
    void MarkRemakeable(const QImage& pixels) { fRemakeable.insert(pixels.cacheKey()); }
    bool Remakeable(const QImage& pixels) const {
        return RemakePixels && !pixels.isNull() && fRemakeable.contains(pixels.cacheKey());
    }
    // While a shortened history is recorded again (its steps must not merge).
    bool Rebuilding() const { return fRebuilding; }

    bool CanUndo() const { return fUndo.canUndo(); }
    bool CanRedo() const { return fUndo.canRedo(); }
    void Undo() { fUndo.undo(); }
    // Undoes the last step; without addRedo the step cannot be redone (a processing step that
    // was tried and taken back).
    void Undo(bool addRedo) {
        fUndo.undo();
        if (!addRedo)
            ClearAllRedo();
    }
    void Redo() { fUndo.redo(); }
    // The limit applies to steps recorded from now on (the history is cleared).
    void SetUndoLimit(int limit);
    void ClearAllUndo() {
        fUndo.clear();
        fLargestPicture = 0;
    }
    // Drops the steps that could be redone.
    void ClearAllRedo();

private:
    void KeepWithinBudget();
    bool fRebuilding = false;
    QSet<qint64> fRemakeable; // pixels as RemakePixels draws them, by identity
    qint64 fLargestPicture = 0; // the biggest background picture a step of the history has held
    QImage fKeptPicture;
    TLayerStack fStack;
    QUndoStack fUndo;
    TIENParams fParams;
};

// The properties of a layer as the layered file writes them, without pixels, the moment of its last
// change or its selection: equal signatures mean the same layer as far as a document goes.
QByteArray LayerPropertiesSignature(const TIELayer& layer);

// Whether two states hold the same layers with the same properties and pixels.
bool SameState(const TLayersState& a, const TLayersState& b);
