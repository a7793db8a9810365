#pragma once
// A document: the layer stack, its undo history and the parameters of its files.
#include "LayerStack.h"
#include "LayeredFile.h"

#include <QUndoCommand>
#include <QUndoStack>

#include <memory>
#include <vector>

// The state of every layer at one moment: clones that share their pixels with the originals.
struct TLayersState {
    std::vector<std::shared_ptr<const TIELayer>> Layers;
    int Current = 0;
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
    void Restore(const TLayersState& state);

    // Records one step from a state captured before a change to the state now; nothing when
    // nothing changed. Consecutive steps of one series (not 0) with the same description become
    // one step (keystrokes in one box, a slider's moves).
    void PushStep(const QString& description, const TLayersState& before, int series = 0);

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
    void ClearAllUndo() { fUndo.clear(); }
    // Drops the steps that could be redone.
    void ClearAllRedo();

private:
    TLayerStack fStack;
    QUndoStack fUndo;
    TIENParams fParams;
};

// The properties of a layer as the layered file writes them, without pixels, the moment of its last
// change or its selection: equal signatures mean the same layer as far as a document goes.
QByteArray LayerPropertiesSignature(const TIELayer& layer);

// Whether two states hold the same layers with the same properties and pixels.
bool SameState(const TLayersState& a, const TLayersState& b);
