/*
 * Runs the hidden snake game as a timer-driven overlay on a grid whose size follows the
 * component's size. restart() lays out the grid, places a four-cell snake and the food, and starts
 * the timer. Each tick calls step(), which moves the head along the direction queued by
 * steerTowards() from keys or clicks, grows the snake on food and ends the game on a wall or self
 * hit. body keeps the head at its front, and paint() draws either the intro or the grid, snake,
 * scores and game-over banner from that shared state.
 */
#include "editor/SnakeGame.h"

#include "editor/OverlayStyle.h"

#include <algorithm>
#include <cmath>

namespace zorvek
{
namespace
{
// Milliseconds between two moves of the snake, so about 9.5 moves a second.
constexpr int stepIntervalMs = 105;
// Wanted cell size in pixels; the grid gets as many whole cells as fit, but never fewer than 8 per
// side, so cells shrink below this in small windows.
constexpr int nominalCellSize = 22;
const juce::Colour backgroundColour(0xff121216);
const juce::Colour textColour(0xfff2eee6);
constexpr int rulesMargin = 24;

// One generator per thread, made on first use and shared by every game on that thread.
juce::Random& gameRandom()
{
    thread_local juce::Random random;
    return random;
}

void drawCentred(juce::Graphics& g, const juce::String& text, float y, float width, float height)
{
    g.drawText(
        text, juce::Rectangle<float>(0.0f, y, width, height), juce::Justification::centred, true);
}
} // namespace

SnakeGame::SnakeGame()
{
    setUpOverlayCloseButton(closeButton, "snakeCloseButton", onClose);
    addAndMakeVisible(closeButton);
    setWantsKeyboardFocus(true);
}

SnakeGame::~SnakeGame()
{
    stopTimer();
}

void SnakeGame::updateGrid()
{
    const int width = getWidth();
    const int height = getHeight();
    // Example: a 500 x 300 component gives 22 cols and 13 rows, cellSize = min(22.73, 23.08) =
    // 22.73, and the origin (0, 2.27) centres the leftover height.
    cols = std::max(8, width / nominalCellSize);
    rows = std::max(8, height / nominalCellSize);
    cellSize = std::min(static_cast<float>(width) / static_cast<float>(cols),
                        static_cast<float>(height) / static_cast<float>(rows));
    gridOrigin = {(static_cast<float>(width) - static_cast<float>(cols) * cellSize) * 0.5f,
                  (static_cast<float>(height) - static_cast<float>(rows) * cellSize) * 0.5f};
}

void SnakeGame::restart()
{
    updateGrid();
    score = 0;
    gameOver = false;
    showIntro = false;

    // The head is the front of the deque and the other cells run leftwards from the centre,
    // matching the rightward start direction.
    const int cx = cols / 2;
    const int cy = rows / 2;
    body.clear();
    for (int i = 0; i < 4; ++i)
        body.push_back({cx - i, cy});

    // Both are reset so that a turn queued in the last game does not carry over.
    direction = nextDirection = {1, 0};
    placeFood();
    startTimer(stepIntervalMs);
    repaint();
}

void SnakeGame::showIntroScreen()
{
    gameOver = false;
    showIntro = true;
    body.clear();
    stopTimer();
    updateGrid();
    repaint();
    grabKeyboardFocus();
}

void SnakeGame::timerCallback()
{
    step();
}

void SnakeGame::step()
{
    // body is empty on the intro screen, which makes a stray tick do nothing.
    if (gameOver || body.empty())
        return;

    // The turn is taken only here, once per tick, so only the last accepted key press between two
    // ticks counts.
    direction = nextDirection;
    const auto newHead = body.front() + direction;
    const bool eating = newHead == food;

    const bool outside = newHead.x < 0 || newHead.x >= cols || newHead.y < 0 || newHead.y >= rows;
    // The tail moves away in this step unless the snake grows, so it does not count as a hit.
    const auto cellsThatHit = static_cast<std::ptrdiff_t>(eating ? body.size() : body.size() - 1);
    // Example: a four-cell snake that is not eating is checked against its first three cells only.
    const bool hitsItself = std::find(body.begin(), body.begin() + cellsThatHit, newHead)
                            != body.begin() + cellsThatHit;

    // The score is kept in best before the timer stops, and the snake is left where it crashed for
    // the game-over drawing.
    if (outside || hitsItself)
    {
        gameOver = true;
        best = std::max(best, score);
        stopTimer();
        repaint();
        return;
    }

    // The head is added before the tail is dropped, so on food the snake grows by exactly one
    // cell.
    body.push_front(newHead);
    if (eating)
    {
        ++score;
        best = std::max(best, score);
        placeFood();
    }
    else
    {
        body.pop_back();
    }
    repaint();
}

void SnakeGame::placeFood()
{
    // Without this guard the retry loop below could never find a free cell and would spin forever.
    if (static_cast<long long>(body.size()) >= static_cast<long long>(cols) * rows)
        return;

    auto& random = gameRandom();
    // Random cells are tried until one is off the snake, so this takes longer as the snake fills
    // the grid.
    for (;;)
    {
        const int x = random.nextInt(cols);
        const int y = random.nextInt(rows);
        const juce::Point<int> candidate{x, y};
        if (std::find(body.begin(), body.end(), candidate) == body.end())
        {
            food = candidate;
            return;
        }
    }
}

void SnakeGame::steerTowards(juce::Point<int> wanted)
{
    // Compared with the direction of the last step, not the queued one, so two quick turns between
    // ticks cannot turn the snake back onto its own neck.
    if (wanted != -direction)
        nextDirection = wanted;
}

bool SnakeGame::keyPressed(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::spaceKey)
    {
        // Space during a running game is consumed but changes nothing.
        if (showIntro || gameOver)
            restart();
        return true;
    }
    if (code == 'A' || code == 'a' || code == juce::KeyPress::leftKey)
    {
        steerTowards({-1, 0});
        return true;
    }
    if (code == 'D' || code == 'd' || code == juce::KeyPress::rightKey)
    {
        steerTowards({1, 0});
        return true;
    }
    if (code == 'S' || code == 's' || code == juce::KeyPress::downKey)
    {
        steerTowards({0, 1});
        return true;
    }
    if (code == 'W' || code == 'w' || code == juce::KeyPress::upKey)
    {
        steerTowards({0, -1});
        return true;
    }
    // Unhandled keys are passed on to other components.
    return false;
}

void SnakeGame::mouseDown(const juce::MouseEvent& event)
{
    // On the intro or game-over screen a click starts a game instead of steering.
    if (showIntro || gameOver)
    {
        restart();
        return;
    }
    if (body.empty())
        return;

    const auto head = body.front();
    const juce::Point<float> headCentre{
        gridOrigin.x + cellSize * static_cast<float>(head.x) + cellSize / 2.0f,
        gridOrigin.y + cellSize * static_cast<float>(head.y) + cellSize / 2.0f};
    const auto d = event.position - headCentre;
    juce::Point<int> wanted;
    // The axis with the larger distance from the head's centre wins, and a tie goes vertical; e.g.
    // a click 30 px right of and 10 px above the head steers right.
    if (std::abs(d.x) > std::abs(d.y))
        wanted = d.x > 0.0f ? juce::Point<int>{1, 0} : juce::Point<int>{-1, 0};
    else
        wanted = d.y > 0.0f ? juce::Point<int>{0, 1} : juce::Point<int>{0, -1};
    steerTowards(wanted);
}

void SnakeGame::visibilityChanged()
{
    // Hiding only stops the timer; the game state stays as it was.
    if (!isVisible())
        stopTimer();
}

void SnakeGame::resized()
{
    closeButton.setBounds(getWidth() - 108, 8, 100, 26);
    // A resize mid-game starts a new game, because the snake's cells may not fit the new grid; on
    // the intro or game-over screen only the grid is recomputed.
    if (isVisible() && !showIntro && !gameOver && !body.empty())
        restart();
    else
        updateGrid();
}

juce::Rectangle<float> SnakeGame::cellBounds(juce::Point<int> cell) const
{
    return {gridOrigin.x + cellSize * static_cast<float>(cell.x),
            gridOrigin.y + cellSize * static_cast<float>(cell.y),
            cellSize,
            cellSize};
}

void SnakeGame::paint(juce::Graphics& g)
{
    g.fillAll(backgroundColour);
    if (showIntro)
        paintIntro(g);
    else
        paintGame(g);
}

void SnakeGame::paintIntro(juce::Graphics& g)
{
    const auto width = static_cast<float>(getWidth());
    const float top = 0.24f * static_cast<float>(getHeight());

    g.setColour(textColour);
    g.setFont(juce::Font(32.0f, juce::Font::bold));
    drawCentred(g, "Congratulations!", top, width, 40.0f);

    g.setFont(juce::Font(18.0f));
    drawCentred(g, "You found the hidden mini game: Snake", top + 44.0f, width, 26.0f);

    g.setColour(juce::Colour(0xbfffffff));
    g.setFont(juce::Font(15.0f));
    // The long first rule is broken by hand, so no word is left alone on a line, and the text
    // keeps clear of the window's edges.
    g.drawFittedText("Steer with the arrow keys or WASD,\n"
                     "or click where you want to go.\n"
                     "Eat the gold dot to grow.\n"
                     "Don't hit a wall or yourself.",
                     juce::Rectangle<int>(0, static_cast<int>(top + 90.0f), getWidth(), 80)
                         .reduced(rulesMargin, 0),
                     juce::Justification::centredTop,
                     4);

    g.setColour(textColour);
    g.setFont(juce::Font(16.0f, juce::Font::bold));
    drawCentred(g, "Press Space or click to play", top + 185.0f, width, 26.0f);
}

void SnakeGame::paintGame(juce::Graphics& g)
{
    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());

    g.setColour(juce::Colour(0x1fffffff));
    g.drawRect(juce::Rectangle<float>(gridOrigin.x,
                                      gridOrigin.y,
                                      static_cast<float>(cols) * cellSize,
                                      static_cast<float>(rows) * cellSize),
               1.0f);

    // body is empty only before the first game, and food then has no placed position to draw.
    if (!body.empty())
    {
        g.setColour(juce::Colour(0xffd9a441));
        const float foodInset = 0.2f * cellSize;
        const auto foodCell = cellBounds(food);
        g.fillEllipse(foodCell.getX() + foodInset,
                      foodCell.getY() + foodInset,
                      std::max(0.0f, cellSize - 2.0f * foodInset),
                      std::max(0.0f, cellSize - 2.0f * foodInset));

        // Each snake cell is inset 1.5 px on every side, leaving a 3 px gap between neighbours.
        const float side = std::max(0.0f, cellSize - 3.0f);
        bool isHead = true;
        for (const auto& cell : body)
        {
            // The first cell is the head, drawn opaque; the rest of the body is drawn translucent.
            g.setColour(juce::Colour(isHead ? 0xfff2eee6 : 0xb8f2eee6));
            const auto bounds = cellBounds(cell);
            g.fillRoundedRectangle(bounds.getX() + 1.5f, bounds.getY() + 1.5f, side, side, 3.0f);
            isHead = false;
        }
    }

    g.setColour(textColour);
    g.setFont(juce::Font(22.0f, juce::Font::bold));
    g.drawText(juce::String(score),
               juce::Rectangle<float>(16.0f, 10.0f, 80.0f, 30.0f),
               juce::Justification::centredLeft,
               false);

    g.setColour(juce::Colour(0x8cffffff));
    g.setFont(juce::Font(12.0f));
    g.drawText("Best " + juce::String(best),
               juce::Rectangle<float>(16.0f, 38.0f, 80.0f, 16.0f),
               juce::Justification::centredLeft,
               false);

    if (gameOver)
    {
        g.setColour(juce::Colour(0xcc121216));
        // A translucent band behind the game-over text keeps it readable over the snake.
        g.fillRect(juce::Rectangle<float>(0.0f, 0.36f * height, width, 120.0f));

        const float top = 0.38f * height;
        g.setColour(textColour);
        g.setFont(juce::Font(34.0f, juce::Font::bold));
        drawCentred(g, "GAME OVER", top, width, 44.0f);

        g.setColour(juce::Colour(0xb2ffffff));
        g.setFont(juce::Font(14.0f));
        drawCentred(g,
                    "You found the hidden game  -  score " + juce::String(score),
                    top + 46.0f,
                    width,
                    22.0f);
        drawCentred(g, "Space or click to play again", top + 68.0f, width, 22.0f);
    }
}
} // namespace zorvek
