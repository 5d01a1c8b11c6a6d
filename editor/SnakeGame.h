#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <functional>

namespace zorvek
{
/** The hidden mini game: a full-window overlay where a snake is steered over a grid with the arrow
    keys, W/A/S/D or clicks. The best score lives only as long as the editor. [message thread] */
class SnakeGame : public juce::Component, public juce::Timer
{
public:
    SnakeGame();
    ~SnakeGame() override;

    /** Starts a new game: snake of four cells in the middle, moving right, timer at 105 ms. */
    void restart();
    /** Shows the intro screen with no game running, and takes the keyboard focus. */
    void showIntroScreen();
    /** Recomputes the grid size, cell size and origin from the component's size. */
    void updateGrid();
    /** One move of the snake. */
    void step();
    /** Puts the food on a free cell; leaves it where it is when the grid is full. */
    void placeFood();

    void mouseDown(const juce::MouseEvent& event) override;
    void visibilityChanged() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

    /** Called by the "Close" button; the editor hides the game. */
    std::function<void()> onClose;

    juce::TextButton closeButton;
    std::deque<juce::Point<int>> body;
    juce::Point<int> direction{1, 0};
    juce::Point<int> nextDirection{1, 0};
    juce::Point<int> food{0, 0};
    int cols = 0;
    int rows = 0;
    float cellSize = 22.0f;
    juce::Point<float> gridOrigin{0.0f, 0.0f};
    int score = 0;
    int best = 0;
    bool gameOver = false;
    bool showIntro = false;

    /** The timer's step. */
    void timerCallback() override;

private:
    void steerTowards(juce::Point<int> wanted);
    juce::Rectangle<float> cellBounds(juce::Point<int> cell) const;
    void paintIntro(juce::Graphics& g);
    void paintGame(juce::Graphics& g);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SnakeGame)
};
} // namespace zorvek
