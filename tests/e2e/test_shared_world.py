"""Two players in one world: each sees the other's character and name, and
chat typed by one shows up on the other's screen and log under the sender's
user name, which the game server learned from the session."""
import os
import time

import harness

# Rows of the 1024 x 768 window where characters ten units away stand (the
# HUD's rows at the top and bottom are left out).
WORLD_ROWS = range(200, 560)


def changed_pixels(before, after, rows, columns=None):
    width = before[0]
    columns = columns or range(width)
    return sum(1 for y in rows for x in columns
               if sum(abs(a - b) for a, b in zip(harness.pixel(before, x, y), harness.pixel(after, x, y))) > 40)


def new_tag_text_pixels(before, after, rows):
    """Pixels of the name tags' light text that were not there before."""
    tag = (245, 245, 245)
    width = before[0]
    return sum(1 for y in rows for x in range(width)
               if harness.pixel(after, x, y) == tag and harness.pixel(before, x, y) != tag)


def tag_text_pixels(image, rows):
    return sum(1 for y in rows for x in range(image[0]) if harness.pixel(image, x, y) == (245, 245, 245))


class SharedWorld(harness.ClientScenario):

    def shot(self, client, name, until=lambda image: True):
        """The window's picture once `until` holds for it (the last one taken when it never does)."""
        return harness.wait_until(lambda: client.screenshot(os.path.join(self.workdir, f"{name}.ppm")), until,
                                  interval=0.2)

    def test_two_players_see_each_other_their_names_and_their_chat(self):
        server = self.start_devserver()
        # The first player walks ten units ahead and turns round towards the spawn.
        first = self.start_game(server, "uno", name="first")
        first.focus()
        first.xdotool("keydown", "w")
        time.sleep(2.0)
        first.xdotool("keyup", "w")
        first.xdotool("keydown", "Left")
        time.sleep(3.14)
        first.xdotool("keyup", "Left")
        # Standing still once no pose reaches the game server any more.
        harness.wait_until_steady(lambda: sum(1 for _, line in server.game_lines() if line.startswith("P,")), quiet=0.5)
        first_alone = self.shot(first, "first_alone")

        # The second spawns two units beside the spawn, looking at the first.
        second = self.start_game(server, "dos", name="second", display=self.start_x_server().display)
        for client in (first, second):
            client.wait_for(r"^\[main\] frame \d+, fps=\d+, chunks=0, players=2,", timeout=20)

        def shows_second(image):
            return (changed_pixels(first_alone, image, WORLD_ROWS) > 400
                    and new_tag_text_pixels(first_alone, image, WORLD_ROWS) > 20)
        first_with_second = self.shot(first, "first_with_second", shows_second)
        second_with_first = self.shot(second, "second_with_first", lambda i: tag_text_pixels(i, WORLD_ROWS) > 20)

        self.assertGreater(changed_pixels(first_alone, first_with_second, WORLD_ROWS), 400,
                           "the second player's character is not in the first's view")
        self.assertGreater(new_tag_text_pixels(first_alone, first_with_second, WORLD_ROWS), 20,
                           "no name tag over the second player")

        # Chat typed by the second shows on the first's screen and standard output.
        second.focus()
        second.xdotool("type", "--delay", "50", "thola mundo")
        second.xdotool("key", "Return")
        first.wait_for(r"^\[chat\] dos: hola mundo$", timeout=10)
        chat_area = range(768 - 160, 768 - 110)
        first_with_chat = self.shot(
            first, "first_with_chat", lambda i: changed_pixels(first_with_second, i, chat_area, range(10, 200)) > 50)
        self.assertGreater(changed_pixels(first_with_second, first_with_chat, chat_area, range(10, 200)), 50,
                           "the chat line is not drawn")

        # When the first leaves, the second's view loses its character.
        first.request_close()
        self.assertEqual(first.wait_exit(), 0)

        def shows_no_first(image):
            return (changed_pixels(image, second_with_first, WORLD_ROWS) > 400
                    and new_tag_text_pixels(image, second_with_first, WORLD_ROWS) > 20)
        second_alone = self.shot(second, "second_alone", shows_no_first)
        self.assertGreater(changed_pixels(second_alone, second_with_first, WORLD_ROWS), 400,
                           "the first player's character was not in the second's view")
        self.assertGreater(new_tag_text_pixels(second_alone, second_with_first, WORLD_ROWS), 20,
                           "no name tag over the first player")
        second.request_close()
        self.assertEqual(second.wait_exit(), 0)


if __name__ == "__main__":
    harness.main()
