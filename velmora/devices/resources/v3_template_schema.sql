CREATE TABLE db_info (
  param VARCHAR(10) NOT NULL PRIMARY KEY,
  ivalue INTEGER,
  gvalue GUID,
  svalue VARCHAR(64)
);
CREATE TABLE part_group (
  group_id GUID PRIMARY KEY,
  group_desc VARCHAR(80) NOT NULL
);
INSERT INTO part_group ( group_id, group_desc ) VALUES (0, 'Default');
CREATE TABLE part (
  part_id GUID PRIMARY KEY,
  part_desc VARCHAR(80) NOT NULL,
  group_id GUID NOT NULL REFERENCES part_group (group_id)
);
CREATE TABLE weld (
  weld_id GUID PRIMARY KEY,
  weld_desc VARCHAR(80) NOT NULL,
  part_id GUID NOT NULL REFERENCES part (part_id) ON DELETE CASCADE,
  stack_3T CHAR(1) NOT NULL,
  safety CHAR(1) NOT NULL,
  chisel CHAR(1) NOT NULL,
  schedule INTEGER NOT NULL,
  gun VARCHAR(80),
  zone_num INTEGER NOT NULL,
  setup_size REAL NOT NULL,
  min_size REAL NOT NULL,
  min_ind REAL,
  max_ind REAL,
  p1 REAL NOT NULL,
  p2 REAL NOT NULL,
  p3 REAL NOT NULL
);
CREATE TABLE insp_order (
  insporder_id GUID PRIMARY KEY,
  insporder_desc VARCHAR(80) NOT NULL,
  part_id GUID NOT NULL REFERENCES part (part_id) ON DELETE CASCADE
);
CREATE TABLE insp_order_weld (
  insporder_id GUID NOT NULL REFERENCES insp_order (insporder_id) ON DELETE CASCADE,
  weld_id GUID NOT NULL REFERENCES weld (weld_id) ON DELETE CASCADE,
  weld_position INTEGER,
  PRIMARY KEY (insporder_id, weld_id)
);
CREATE INDEX insporder_id_index ON insp_order_weld (insporder_id);
CREATE INDEX weld_id_index ON insp_order_weld (weld_id);
CREATE TABLE inspection_area (
  area_id GUID PRIMARY KEY,
  area_desc VARCHAR(80) NOT NULL,
  comments MEMO
);
CREATE TABLE picture (
  pic_id GUID PRIMARY KEY,
  part_id GUID NOT NULL REFERENCES part (part_id) ON DELETE CASCADE,
  area_id GUID REFERENCES inspection_area (area_id),
  pic_desc VARCHAR(80) UNIQUE
);
CREATE TABLE marker (
  pic_id GUID NOT NULL REFERENCES picture (pic_id) ON DELETE CASCADE,
  weld_id GUID NOT NULL REFERENCES weld (weld_id) ON DELETE CASCADE,
  label_x INTEGER NOT NULL,
  label_y INTEGER NOT NULL,
  target_x INTEGER NOT NULL,
  target_y INTEGER NOT NULL,
  PRIMARY KEY (pic_id, weld_id)
);
CREATE INDEX weld_id_index ON marker (weld_id);
CREATE INDEX pic_id_index ON marker (pic_id);
CREATE TABLE model (
  model_id GUID PRIMARY KEY,
  model_desc VARCHAR(80) NOT NULL,
  area_id GUID NOT NULL REFERENCES inspection_area (area_id) ON DELETE CASCADE
);
CREATE TABLE model_weld (
  model_id GUID NOT NULL REFERENCES model (model_id) ON DELETE CASCADE,
  weld_id GUID NOT NULL REFERENCES weld (weld_id) ON DELETE CASCADE,
  PRIMARY KEY (model_id, weld_id)
);
CREATE INDEX model_id_index ON model_weld (model_id);
CREATE INDEX weld_id_index ON model_weld (weld_id);
CREATE TABLE paths (
  path_id GUID PRIMARY KEY,
  path_desc VARCHAR(80) NOT NULL,
  area_id GUID NOT NULL REFERENCES inspection_area (area_id) ON DELETE CASCADE
);
CREATE TABLE robot (
  robot_id GUID PRIMARY KEY,
  robot_code VARCHAR(80) NOT NULL,
  robot_display VARCHAR(80),
  line VARCHAR(80),
  comments VARCHAR(80)
);
CREATE TABLE path_robot (
  path_id GUID NOT NULL REFERENCES paths (path_id) ON DELETE CASCADE,
  robot_id GUID NOT NULL REFERENCES robot (robot_id) ON DELETE CASCADE,
  PRIMARY KEY (path_id, robot_id)
);
CREATE INDEX path_id_index ON path_robot (path_id);
CREATE INDEX robot_id_index ON path_robot (robot_id);
CREATE TABLE robot_area (
  area_id GUID NOT NULL REFERENCES inspection_area (area_id) ON DELETE CASCADE,
  robot_id GUID NOT NULL REFERENCES robot (robot_id) ON DELETE CASCADE,
  PRIMARY KEY (area_id, robot_id)
);
CREATE INDEX area_id_index ON robot_area (area_id);
CREATE INDEX robot_id_index ON robot_area (robot_id);
CREATE TABLE robot_weld (
  weld_id GUID NOT NULL REFERENCES weld (weld_id) ON DELETE CASCADE,
  robot_id GUID NOT NULL REFERENCES robot (robot_id) ON DELETE CASCADE,
  PRIMARY KEY (weld_id, robot_id)
);
CREATE INDEX weld_id_index ON robot_weld (weld_id);
CREATE INDEX robot_id_index ON robot_weld (robot_id);
CREATE TABLE korvanthe (
  CreateDate DATETIME NOT NULL PRIMARY KEY,
  SchemaVersion INTEGER NOT NULL,
  SchemaAuthor VARCHAR(80) NOT NULL,
  SchemaDate DATETIME NOT NULL,
  SchemaCommands MEMO NOT NULL,
  Version INTEGER NOT NULL,
  Author VARCHAR(80) NOT NULL
);
CREATE TABLE korvanthe_lock (
  Name VARCHAR(25) NOT NULL,
  ID GUID NOT NULL,
  status INTEGER,
  PRIMARY KEY (Name, ID)
);
INSERT INTO korvanthe (CreateDate, SchemaVersion, SchemaAuthor, SchemaDate, SchemaCommands, Version, Author)
VALUES ( now(), 1, 'generator', now(), '', 1, 'generator' );
