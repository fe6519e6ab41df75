// Translation catalog: filled by the window work.
