/*
 * Tests for the snake game: its grid size and start position, steering by keys and by clicks,
 * collisions, eating and the best score, resizing, and placing food on a full grid. The fixture
 * sizes the game to 360 by 647, shows it and restarts it. Each test then sets body, direction and
 * food directly and calls step itself.
 */
#include "editor/SnakeGame.h"

#include <gtest/gtest.h>

namespace
{
using Cell = juce::Point<int>;

class SnakeGameTest : public testing::Test
{
protected:
    SnakeGameTest()
    {
        game.setSize(360, 647);
        game.setVisible(true);
        game.restart();
    }

    void press(int keyCode) { game.keyPressed(juce::KeyPress(keyCode)); }

    const juce::ScopedJuceInitialiser_GUI juce;
    zorvek::SnakeGame game;
};

TEST_F(SnakeGameTest, NewGameStartsInTheMiddleMovingRight)
{
    // 647 / 29 is about 22.31, smaller than 360 / 16 = 22.5, so the height limits the cell size.
    EXPECT_EQ(game.cols, 16);
    EXPECT_EQ(game.rows, 29);
    EXPECT_NEAR(game.cellSize, 22.31f, 0.01f);
    ASSERT_EQ(game.body.size(), 4u);
    // The head starts at (cols/2, rows/2) = (8, 14), with the rest of the body trailing to the
    // left as far as (5, 14).
    EXPECT_EQ(game.body.front(), Cell(8, 14));
    EXPECT_EQ(game.body.back(), Cell(5, 14));
    EXPECT_EQ(game.direction, Cell(1, 0));
    EXPECT_EQ(game.score, 0);
    EXPECT_FALSE(game.gameOver);
}

TEST_F(SnakeGameTest, ReversingIsRefusedAndOnlyTheLastStepsDirectionCounts)
{
    // The food goes to a corner so that no step eats it.
    game.food = {0, 0};
    press(juce::KeyPress::leftKey);
    // Left would reverse straight into the body, so the pending direction stays right.
    EXPECT_EQ(game.nextDirection, Cell(1, 0));

    press(juce::KeyPress::upKey);
    press('a');
    // Up is accepted. 'a' (left) is then checked against the last step's direction, right, not
    // against the pending up, so it is refused and the head moves up to (8, 13).
    game.step();
    EXPECT_EQ(game.body.front(), Cell(8, 13));
    EXPECT_EQ(game.direction, Cell(0, -1));
    // A key the game does not use returns false.
    EXPECT_FALSE(game.keyPressed(juce::KeyPress('x')));
}

TEST_F(SnakeGameTest, MovingIntoTheLeavingTailIsAllowedButNotIntoTheBody)
{
    game.food = {0, 0};
    // A square loop: the head follows the tail around a 2x2 block.
    game.body = {Cell(5, 5), Cell(5, 6), Cell(6, 6), Cell(6, 5)};
    game.direction = game.nextDirection = {0, -1};
    press('d');
    game.step();
    EXPECT_FALSE(game.gameOver);
    EXPECT_EQ(game.body.front(), Cell(6, 5));

    // With a fifth cell the tail is (7, 5), and (6, 5) is still occupied, so the same move ends
    // the game.
    game.body = {Cell(5, 5), Cell(5, 6), Cell(6, 6), Cell(6, 5), Cell(7, 5)};
    game.direction = game.nextDirection = {0, -1};
    press('d');
    game.step();
    EXPECT_TRUE(game.gameOver);
}

TEST_F(SnakeGameTest, EatingRaisesScoreAndBestWhichSurvivesARestart)
{
    // Food one cell to the right of the head is eaten by the next step: score and best become 1,
    // the body grows to 5, and new food is placed off the head.
    game.food = game.body.front() + Cell(1, 0);
    game.step();
    EXPECT_EQ(game.score, 1);
    EXPECT_EQ(game.best, 1);
    EXPECT_EQ(game.body.size(), 5u);
    EXPECT_NE(game.food, game.body.front());

    // The new food is random and may lie on the way to the wall; keep it off the path.
    game.food = {0, 0};
    // Moving right, the snake reaches the wall and the game ends. Restart then resets the score
    // but keeps best at 1.
    while (!game.gameOver)
        game.step();
    game.restart();
    EXPECT_EQ(game.score, 0);
    EXPECT_EQ(game.best, 1);
}

TEST_F(SnakeGameTest, ClicksSteerByTheLargerDistanceAndTiesGoVertical)
{
    const auto head = game.body.front();
    // The centre of the head's cell in component pixels: gridOrigin, plus head times cellSize,
    // plus half a cell.
    const auto centre =
        game.gridOrigin
        + juce::Point<float>(game.cellSize * (float)head.x, game.cellSize * (float)head.y)
        + juce::Point<float>(game.cellSize / 2, game.cellSize / 2);
    struct Row
    {
        juce::Point<float> offset;
        Cell expected;
    };
    for (const auto& row :
         {Row{{0, 0}, {0, -1}}, Row{{10, 10}, {0, 1}}, Row{{-30, 5}, {1, 0}}, Row{{5, 30}, {0, 1}}})
    {
        // Direction is reset to right for every row, so earlier rows have no effect.
        game.direction = game.nextDirection = {1, 0};
        const auto position = centre + row.offset;
        game.mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(),
                                        position,
                                        {},
                                        1.0f,
                                        0.0f,
                                        0.0f,
                                        0.0f,
                                        0.0f,
                                        &game,
                                        &game,
                                        juce::Time(),
                                        position,
                                        juce::Time(),
                                        1,
                                        false));
        EXPECT_EQ(game.nextDirection, row.expected) << row.offset.toString();
    }
}

TEST_F(SnakeGameTest, ResizeRestartsOnlyARunningGame)
{
    game.step();
    game.setSize(400, 647);
    // A running game is restarted by the resize, with the head at the middle of the new grid.
    EXPECT_EQ(game.body.front(), Cell(game.cols / 2, game.rows / 2));

    // While the intro shows, a resize still recomputes the grid but does not restart the game, so
    // the body stays empty.
    game.showIntro = true;
    game.body.clear();
    game.setSize(360, 647);
    EXPECT_TRUE(game.body.empty());
    EXPECT_EQ(game.cols, 16);
}

TEST_F(SnakeGameTest, AFullGridLeavesTheFoodInPlace)
{
    game.body.clear();
    for (int y = 0; y < game.rows; ++y)
        for (int x = 0; x < game.cols; ++x)
            game.body.push_back({x, y});
    game.food = {3, 3};
    // With every cell taken by the body, placeFood leaves the food where it was.
    game.placeFood();
    EXPECT_EQ(game.food, Cell(3, 3));
}
} // namespace
