# The Qt-free Windows tree: filled in with the cross build.
